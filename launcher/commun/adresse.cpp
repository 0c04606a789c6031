#include "commun/adresse.hpp"

namespace kavri {

namespace {

bool caractereSchema(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool schemaValide(std::string_view s) {
    if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
    for (char c : s)
        if (!caractereSchema(c)) return false;
    return true;
}

// Where the authority of `adresse` begins: after a scheme's "://", else at 0.
std::size_t debutAutorite(std::string_view adresse) {
    const std::size_t s = adresse.find("://");
    return s != std::string_view::npos && schemaValide(adresse.substr(0, s)) ? s + 3 : 0;
}

// Where the credentials that may start at `debut` end (just after their '@'),
// or `debut` when there are none. A password may hold any character, so the
// '@' that ends them is the last one before the end of the line or the next
// address; the user name is taken to hold none of "/?#" nor white space,
// which keeps an '@' in a path ("http://host/a@b") from being read as one.
std::size_t finIdentifiants(std::string_view texte, std::size_t debut) {
    std::size_t limite = std::min(texte.find_first_of("\r\n", debut), texte.size());
    if (std::size_t suivante = texte.find("://", debut); suivante < limite) {
        while (suivante > debut && caractereSchema(texte[suivante - 1])) --suivante;
        limite = suivante;
    }
    if (limite == debut) return debut;
    const std::size_t arobase = texte.rfind('@', limite - 1);
    if (arobase == std::string_view::npos || arobase < debut) return debut;
    std::string_view utilisateur = texte.substr(debut, arobase - debut);
    utilisateur = utilisateur.substr(0, utilisateur.find(':'));
    if (utilisateur.find_first_of("/?# \t\"'<>") != std::string_view::npos) return debut;
    return arobase + 1;
}

int chiffreHexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string sansPourcents(std::string_view texte) {
    std::string r;
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (texte[i] == '%' && i + 2 < texte.size() && chiffreHexa(texte[i + 1]) >= 0 &&
            chiffreHexa(texte[i + 2]) >= 0) {
            r += static_cast<char>(chiffreHexa(texte[i + 1]) * 16 + chiffreHexa(texte[i + 2]));
            i += 2;
        } else {
            r += texte[i];
        }
    }
    return r;
}

std::string Adresse::hoteEtPort() const {
    std::string h = hoteIpv6 ? "[" + hote + "]" : hote;
    return port ? h + ":" + *port : h;
}

Adresse decouperAdresse(std::string_view texte) {
    Adresse a;
    const std::size_t debut = debutAutorite(texte);
    if (debut > 0) a.schema = std::string(texte.substr(0, debut - 3));
    std::string_view reste = texte.substr(debut);
    const std::size_t fin = reste.find_first_of("/?#");
    std::string_view autorite = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin);

    if (const std::size_t arobase = autorite.rfind('@'); arobase != std::string_view::npos) {
        std::string_view info = autorite.substr(0, arobase);
        const std::size_t dp = info.find(':');
        a.utilisateur = std::string(info.substr(0, dp));
        if (dp != std::string_view::npos) a.motDePasse = std::string(info.substr(dp + 1));
        autorite.remove_prefix(arobase + 1);
    }
    std::size_t dp = std::string_view::npos;
    const std::size_t crochet = autorite.find(']');
    if (autorite.starts_with('[') && crochet != std::string_view::npos) {
        a.hote = std::string(autorite.substr(1, crochet - 1));
        a.hoteIpv6 = true;
        if (autorite.substr(crochet + 1).starts_with(':')) dp = crochet + 1;
    } else {
        dp = autorite.find(':');
        a.hote = std::string(autorite.substr(0, dp));
    }
    if (dp != std::string_view::npos) a.port = std::string(autorite.substr(dp + 1));

    const std::size_t diese = reste.find('#');
    if (diese != std::string_view::npos) a.fragment = std::string(reste.substr(diese + 1));
    reste = reste.substr(0, diese);
    const std::size_t question = reste.find('?');
    if (question != std::string_view::npos) a.requete = std::string(reste.substr(question + 1));
    a.chemin = std::string(reste.substr(0, question));
    return a;
}

std::string sansIdentifiants(std::string_view texte) {
    std::string r;
    std::size_t i = 0;
    for (std::size_t s; (s = texte.find("://", i)) != std::string_view::npos;) {
        r += texte.substr(i, s + 3 - i);
        i = finIdentifiants(texte, s + 3);
    }
    r += texte.substr(i);
    return r;
}

std::string adresseSansIdentifiants(std::string_view adresse) {
    const std::size_t debut = debutAutorite(adresse);
    return std::string(adresse.substr(0, debut)) + sansIdentifiants(adresse.substr(finIdentifiants(adresse, debut)));
}

}  // namespace kavri
