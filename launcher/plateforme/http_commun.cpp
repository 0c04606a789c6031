#include "plateforme/http_commun.hpp"

#include "commun/texte.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/http.hpp"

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

namespace {

// Where the authority (user, host, port) that starts at `debut` ends.
std::size_t finAutorite(std::string_view texte, std::size_t debut) {
    auto fin = [](char c) {
        return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
               static_cast<unsigned char>(c) <= ' ';
    };
    while (debut < texte.size() && !fin(texte[debut])) ++debut;
    return debut;
}

// The authority `texte[debut, fin)` without its user information.
std::string_view hoteEtPort(std::string_view texte, std::size_t debut, std::size_t fin) {
    std::string_view autorite = texte.substr(debut, fin - debut);
    if (std::size_t a = autorite.rfind('@'); a != std::string_view::npos) autorite.remove_prefix(a + 1);
    return autorite;
}

// Where the authority of an address with or without a scheme begins.
std::size_t debutAutorite(std::string_view adresse) {
    std::size_t s = adresse.find("://");
    return s == std::string_view::npos ? 0 : s + 3;
}

// The host of `url`, lower case, without port or brackets.
std::string hoteDe(std::string_view url) {
    const std::size_t debut = debutAutorite(url);
    std::string_view hote = hoteEtPort(url, debut, finAutorite(url, debut));
    if (hote.starts_with('[')) return minuscules(hote.substr(1, hote.find(']') - 1));
    return minuscules(hote.substr(0, hote.find(':')));
}

// Whether NO_PROXY's list covers `hote`: "*", the host itself, or one of its
// parent domains (with or without a leading ".").
bool contourne(std::string_view liste, const std::string& hote) {
    while (!liste.empty()) {
        std::size_t virgule = liste.find(',');
        std::string entree = minuscules(rogner(liste.substr(0, virgule)));
        liste = virgule == std::string_view::npos ? std::string_view() : liste.substr(virgule + 1);
        if (entree == "*") return true;
        while (entree.starts_with('.')) entree.erase(0, 1);
        if (entree.empty()) continue;
        if (hote == entree || hote.ends_with("." + entree)) return true;
    }
    return false;
}

}  // namespace

std::string sansIdentifiants(std::string_view texte) {
    std::string r;
    std::size_t i = 0;
    for (std::size_t s; (s = texte.find("://", i)) != std::string_view::npos;) {
        const std::size_t fin = finAutorite(texte, s + 3);
        r += texte.substr(i, s + 3 - i);
        r += hoteEtPort(texte, s + 3, fin);
        i = fin;
    }
    r += texte.substr(i);
    return r;
}

std::string proxyUtilise(std::string_view url) {
    const bool https = minuscules(url.substr(0, 8)) == "https://";
    const std::string proxy =
        https ? variableProxy("HTTPS_PROXY", "https_proxy") : variableProxy("HTTP_PROXY", "http_proxy");
    if (proxy.empty()) {
        // With neither variable set, the system's settings choose (Windows).
        if (!variableProxy("HTTPS_PROXY", "https_proxy").empty() || !variableProxy("HTTP_PROXY", "http_proxy").empty())
            return "aucun";
        std::string systeme;
        for (const std::string& p : proxysSysteme(Contexte(), url))
            systeme += (systeme.empty() ? "" : ";") + (p.empty() ? std::string("DIRECT") : p);
        return systeme.empty() ? "aucun" : systeme + " (réglages du système)";
    }
    if (contourne(variableProxy("NO_PROXY", "no_proxy"), hoteDe(url))) return "aucun (NO_PROXY)";
    // The clients also take an address without a scheme, "user:password@host:port".
    const std::size_t debut = debutAutorite(proxy), fin = finAutorite(proxy, debut);
    return proxy.substr(0, debut) + std::string(hoteEtPort(proxy, debut, fin)) + proxy.substr(fin);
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
