#include "KavriLauncher/langues/langue.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::app {

namespace {

// Holds a value that is never destroyed: tasks that the process does not
// wait for may still translate a text while it exits.
template <class V>
union Immortel {
    V valeur;
    template <class... A>
    constexpr explicit Immortel(A&&... a) : valeur(std::forward<A>(a)...) {}
    ~Immortel() {}
};

// Constant-initialised (the code fits in the string's own buffer): "en"
// before any code runs.
constinit Immortel<std::string> stockageLangueActive("en");
Immortel<std::mutex> stockageLangueMu;

}  // namespace

std::mutex& langueMu = stockageLangueMu.valeur;
std::string& langueActive = stockageLangueActive.valeur;

namespace {

constexpr std::string_view nomFichierLangue = "Langue.txt";
// A valid file holds a few bytes; a bigger one is no language file.
constexpr std::int64_t tailleMaxFichierLangue = 1 << 20;

// The table's code equal to `code`, as constant data; empty when none.
std::string_view codeDeLaTable(std::string_view code) {
    for (const Langue& l : langues)
        if (l.code == code) return l.code;
    return {};
}

// Unicode white space: the ASCII controls TAB to CR, space, NEL, no-break
// space, the Ogham space mark, the typographic spaces, the line and
// paragraph separators, the narrow no-break space, the medium mathematical
// space and the ideographic space.
bool estEspace(int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

void definirLangue(std::string_view code) {
    std::lock_guard verrou(langueMu);
    langueActive.assign(code);
}

}  // namespace

std::string cheminFichierLangue(const std::string& dossier) {
    std::string chemin = dossier;
    if (!chemin.empty() && chemin.back() != '/' && chemin.back() != '\\') chemin += '/';
    chemin += nomFichierLangue;
    return chemin;
}

std::string_view codeLangid(std::uint16_t langid) {
    switch (langid & 0x3FF) {
        case 0x07: return "de";  // LANG_GERMAN
        case 0x0A: return "es";  // LANG_SPANISH
        case 0x0C: return "fr";  // LANG_FRENCH
        case 0x10: return "it";  // LANG_ITALIAN
        case 0x15: return "pl";  // LANG_POLISH
        case 0x16: return "pt";  // LANG_PORTUGUESE
        case 0x19: return "ru";  // LANG_RUSSIAN
        case 0x1F: return "tr";  // LANG_TURKISH
        default: return "en";
    }
}

std::string_view codeLocale(std::string_view lcAll, std::string_view lcMessages, std::string_view lang) {
    std::string_view locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
    // "ll", "ll_CC", "ll.codeset", "ll@modifier": two letters, then no third one.
    if (locale.size() < 2 || (locale.size() > 2 && locale[2] != '_' && locale[2] != '.' && locale[2] != '@'))
        return "en";
    std::string_view code = codeDeLaTable(locale.substr(0, 2));
    return code.empty() ? "en" : code;
}

std::string_view codeFichierLangue(std::string_view contenu) {
    if (contenu.size() >= 3 && contenu.substr(0, 3) == "\xEF\xBB\xBF") contenu.remove_prefix(3);
    // Bounds of the text without its surrounding white space; an invalid
    // byte counts as text.
    std::size_t debut = contenu.size(), fin = 0;
    for (std::size_t i = 0; i < contenu.size();) {
        std::size_t avant = i;
        if (!estEspace(lireUtf8(contenu, i))) {
            debut = std::min(debut, avant);
            fin = i;
        }
    }
    if (debut >= fin) return "en";
    std::string_view code = codeDeLaTable(minuscules(contenu.substr(debut, fin - debut)));
    return code.empty() ? "en" : code;
}

void adopterLangueSysteme() {
    std::lock_guard verrou(langueMu);
    langueActive = langueSysteme();
}

std::string chargerLangue(const std::string& dossier) {
    std::string_view code = "en";
    if (auto contenu = plateforme::lireFichier(cheminFichierLangue(dossier), tailleMaxFichierLangue))
        code = codeFichierLangue(*contenu);
    definirLangue(code);
    return std::string(code);
}

Statut choisirLangue(const std::string& dossier, const std::string& code) {
    definirLangue(code);
    return plateforme::ecrireFichier(cheminFichierLangue(dossier), code + "\r\n");
}

std::string langueCourante() {
    std::lock_guard verrou(langueMu);
    return langueActive;
}

const std::string_view* Entree::texte(std::string_view code) const {
    for (const Traduction& t : textes)
        if (t.code == code) return &t.texte;
    return nullptr;
}

const Entree* chercherEntree(Catalogue catalogue, std::string_view cle) {
    auto it = std::lower_bound(catalogue.begin(), catalogue.end(), cle,
                               [](const Entree& e, std::string_view c) { return e.cle < c; });
    return it != catalogue.end() && it->cle == cle ? &*it : nullptr;
}

std::string_view traduire(Catalogue catalogue, std::string_view langue, std::string_view source) {
    if (langue == "fr") return source;
    const Entree* entree = chercherEntree(catalogue, source);
    if (!entree) return source;
    if (const std::string_view* texte = entree->texte(langue)) return *texte;
    if (const std::string_view* texte = entree->texte("en")) return *texte;
    return source;
}

std::string_view T(std::string_view source) {
    // The code is copied under the lock into a local buffer, not a string,
    // so that no lookup allocates. A code too long for it is no code of the
    // catalogue either: it reads as a language without texts, hence English.
    char tampon[16];
    std::size_t taille;
    {
        std::lock_guard verrou(langueMu);
        taille = langueActive.size();
        if (taille <= sizeof tampon) std::memcpy(tampon, langueActive.data(), taille);
    }
    std::string_view langue = taille <= sizeof tampon ? std::string_view(tampon, taille) : std::string_view("en");
    return traduire(traductions, langue, source);
}

}  // namespace kavri::app
