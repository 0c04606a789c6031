#include "plateforme/http_commun.hpp"

#include "commun/texte.hpp"
#include "plateforme/environnement.hpp"

namespace kavri::plateforme {

std::string valeurEntete(const std::vector<std::pair<std::string, std::string>>& entetes, std::string_view nom) {
    std::string n = minuscules(nom);
    for (const auto& [k, v] : entetes)
        if (minuscules(k) == n) return v;
    return {};
}

std::string variableProxy(const char* majuscules, const char* minuscules) {
    for (const char* nom : {majuscules, minuscules})
        if (auto v = variableEnvironnement(nom); v && !v->empty()) return *v;
    return {};
}

Erreur erreurDelai(std::string_view url, LimiteHttp limite, std::chrono::milliseconds duree) {
    switch (limite) {
        case LimiteHttp::entetes:
            return erreurf("requête %s : pas de réponse du serveur en %d ms", url, duree.count());
        case LimiteHttp::totale: return erreurf("requête %s : délai total de %d ms dépassé", url, duree.count());
        case LimiteHttp::inactivite: break;
    }
    return erreurf("requête %s : plus aucune donnée reçue du serveur depuis %d ms", url, duree.count());
}

}  // namespace kavri::plateforme
