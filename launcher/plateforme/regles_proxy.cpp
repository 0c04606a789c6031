#include "plateforme/regles_proxy.hpp"

#include <vector>

#include "commun/adresse.hpp"
#include "commun/texte.hpp"

namespace kavri::plateforme {

namespace {

// The views point into the text behind `liste`, which must outlive them.
std::vector<std::string_view> entrees(std::string_view liste) {
    std::vector<std::string_view> e;
    while (!liste.empty()) {
        size_t fin = liste.find_first_of("; ,\t\r\n");
        // A separator at the front means an empty entry, which is dropped: "a; b" gives "a" and
        // "b".
        if (fin != 0) e.push_back(liste.substr(0, fin));
        liste = fin == std::string_view::npos ? std::string_view() : liste.substr(fin + 1);
    }
    return e;
}

// `texte` matched by `motif`, where '*' stands for any text (both already
// in lower case).
bool correspond(std::string_view motif, std::string_view texte) {
    size_t m = 0, t = 0;
    // Position of the last '*' met, and where in the text its match ends. On a mismatch that star
    // takes one more character and the rest of the pattern is tried again: "*.b" on "a.b.b" first
    // matches ".b" at 1, finds text left over, then succeeds at 3.
    size_t etoile = std::string_view::npos, reprise = 0;
    while (t < texte.size()) {
        if (m < motif.size() && motif[m] == '*') {
            etoile = m++;
            reprise = t;
        } else if (m < motif.size() && motif[m] == texte[t]) {
            ++m;
            ++t;
        } else if (etoile != std::string_view::npos) {
            m = etoile + 1;
            t = ++reprise;
        } else {
            return false;
        }
    }
    while (m < motif.size() && motif[m] == '*') ++m;
    return m == motif.size();
}

// "user:password@host:port" of a proxy entry, each part only when it is there.
std::string sansSchemaNiChemin(const Adresse& a) {
    if (a.hote.empty() && !a.port) return {};
    std::string r;
    if (a.utilisateur) r = *a.utilisateur + (a.motDePasse ? ":" + *a.motDePasse : "") + "@";
    return r + a.hoteEtPort();
}

}  // namespace

std::string proxyPourSchema(std::string_view liste, std::string_view schema) {
    std::string pourTous;
    for (std::string_view e : entrees(liste)) {
        std::string_view valeur = e;
        size_t egal = e.find('=');
        bool propre = egal != std::string_view::npos && egal < e.find("://");
        if (propre) valeur = e.substr(egal + 1);
        const std::string proxy = sansSchemaNiChemin(decouperAdresse(valeur));
        if (proxy.empty()) continue;
        if (!propre) {
            if (pourTous.empty()) pourTous = proxy;
        } else if (minuscules(e.substr(0, egal)) == minuscules(schema)) {
            return proxy;
        }
    }
    return pourTous;
}

bool hoteContourne(std::string_view liste, std::string_view schema, std::string_view hote, int port) {
    const std::string h = minuscules(hote);
    for (std::string_view brute : entrees(liste)) {
        std::string e = minuscules(brute);
        std::string_view motif = e;
        if (motif == "<local>") {
            if (h.find_first_of(".:") == std::string::npos) return true;
            continue;
        }
        if (const auto s = decouperAdresse(motif).schema) {
            if (*s != minuscules(schema)) continue;
            motif.remove_prefix(s->size() + 3);
        }
        // A port follows the ':' after a bracketed IPv6 address, or the only
        // ':' of any other pattern.
        size_t dp = std::string_view::npos;
        if (motif.starts_with('[')) {
            size_t f = motif.find(']');
            if (f != std::string_view::npos && motif.substr(f + 1).starts_with(':')) dp = f + 1;
        } else if (motif.find(':') == motif.rfind(':')) {
            dp = motif.find(':');
        }
        if (dp != std::string_view::npos) {
            std::string_view p = motif.substr(dp + 1);
            motif = motif.substr(0, dp);
            if (p != "*" && p != std::to_string(port)) continue;
        }
        if (motif.starts_with('[') && motif.ends_with(']')) motif = motif.substr(1, motif.size() - 2);
        if (correspond(motif, h)) return true;
    }
    return false;
}

}  // namespace kavri::plateforme
