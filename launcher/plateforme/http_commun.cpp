/*
 * Looks up response headers, works out which proxy a request takes and words the time-limit
 * errors. The proxy variables are read here through variableProxy alone, and contourne then weighs
 * NO_PROXY against the host of the address. proxyUtilise only describes the route: it sets nothing
 * on a transfer. No proxy setting is cached, so a change in the environment shows at the next
 * call.
 */
#include "plateforme/http_commun.hpp"

#include "commun/adresse.hpp"
#include "commun/texte.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/http.hpp"

namespace kavri::plateforme {

std::string valeurEntete(const std::vector<std::pair<std::string, std::string>>& entetes, std::string_view nom) {
    std::string n = minuscules(nom);
    // The first match in the order of the list wins, and a header with an empty value looks the
    // same as a missing one.
    for (const auto& [k, v] : entetes)
        if (minuscules(k) == n) return v;
    return {};
}

std::string variableProxy(const char* majuscules, const char* minuscules) {
    // A variable that is set but empty counts as unset: an empty HTTPS_PROXY still lets
    // https_proxy answer.
    for (const char* nom : {majuscules, minuscules})
        if (auto v = variableEnvironnement(nom); v && !v->empty()) return *v;
    return {};
}

namespace {

// The host of `url`, lower case, without port or brackets.
std::string hoteDe(std::string_view url) { return minuscules(decouperAdresse(url).hote); }

// Whether NO_PROXY's list covers `hote`: "*", the host itself, or one of its
// parent domains (with or without a leading ".").
bool contourne(std::string_view liste, const std::string& hote) {
    while (!liste.empty()) {
        std::size_t virgule = liste.find(',');
        std::string entree = minuscules(rogner(liste.substr(0, virgule)));
        // Drops the entry just read with its comma; after the last entry the view is empty, which
        // ends the loop.
        liste = virgule == std::string_view::npos ? std::string_view() : liste.substr(virgule + 1);
        if (entree == "*") return true;
        while (entree.starts_with('.')) entree.erase(0, 1);
        // Entries such as the middle one of "a,,b" or a lone "." end up empty here; kept, they
        // would match any host that ends with a dot.
        if (entree.empty()) continue;
        // The added dot keeps the match on a whole label: "example.com" covers "cdn.example.com"
        // but not "monexample.com".
        if (hote == entree || hote.ends_with("." + entree)) return true;
    }
    return false;
}

}  // namespace

bool adresseHttps(std::string_view url) { return minuscules(decouperAdresse(url).schema.value_or("")) == "https"; }

std::string proxyUtilise(std::string_view url) {
    const std::string proxy =
        adresseHttps(url) ? variableProxy("HTTPS_PROXY", "https_proxy") : variableProxy("HTTP_PROXY", "http_proxy");
    if (proxy.empty()) {
        // With neither variable set, the system's settings choose (Windows).
        if (!variableProxy("HTTPS_PROXY", "https_proxy").empty() || !variableProxy("HTTP_PROXY", "http_proxy").empty())
            return "aucun";
        std::string systeme;
        // An empty entry means a direct connection and is written "DIRECT", so several entries
        // read as one list separated by ";".
        for (const std::string& p : proxysSysteme(Contexte(), url)) {
            if (!systeme.empty()) systeme += ';';
            systeme += p.empty() ? std::string("DIRECT") : adresseSansIdentifiants(p);
        }
        return systeme.empty() ? "aucun" : systeme + " (réglages du système)";
    }
    // Reached only when a proxy variable applies: NO_PROXY is not weighed against the system's
    // settings.
    if (contourne(variableProxy("NO_PROXY", "no_proxy"), hoteDe(url))) return "aucun (NO_PROXY)";
    // The clients also take an address without a scheme, "user:password@host:port".
    return adresseSansIdentifiants(proxy);
}

const Erreur& ErrReseau() {
    static const Erreur e("requête interrompue en chemin");
    return e;
}

Erreur erreurDelai(std::string_view url, LimiteHttp limite, std::chrono::milliseconds duree) {
    switch (limite) {
        case LimiteHttp::entetes:
            return Erreur(fmt("requête %s : pas de réponse du serveur en %d ms", url, duree.count()), ErrReseau());
        case LimiteHttp::totale:
            return Erreur(fmt("requête %s : délai total de %d ms dépassé", url, duree.count()), ErrReseau());
        // Leaves the switch for the return below, which also answers for a value outside the
        // enumeration.
        case LimiteHttp::inactivite: break;
    }
    return Erreur(fmt("requête %s : plus aucune donnée reçue du serveur depuis %d ms", url, duree.count()),
                  ErrReseau());
}

}  // namespace kavri::plateforme
