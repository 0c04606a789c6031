/*
 * Appends JSON to one string, with a single flag, `virgule_`, in place of a stack of open
 * containers. Each completed value sets the flag, and whatever comes next writes the comma and
 * clears it through `avantValeur`. Keys and text values share `ecrireTexte`, which copies runs of
 * plain bytes whole and stops only at those to escape or replace.
 */
#include "commun/json_ecriture.hpp"

#include <charconv>

#include "commun/encodage.hpp"

namespace kavri {

namespace {

// The bytes below 0x80 that need an escape, without and with the HTML
// option; bytes from 0x80 go through the UTF-8 check.
struct TableEchappement {
    bool simple[128] = {};
    bool html[128] = {};
    constexpr TableEchappement() {
        for (int c = 0; c < 0x20; ++c) simple[c] = html[c] = true;
        simple['"'] = html['"'] = true;
        simple['\\'] = html['\\'] = true;
        html['<'] = html['>'] = html['&'] = true;
    }
};
constexpr TableEchappement table;

constexpr char chiffresHex[] = "0123456789abcdef";

}  // namespace

void EcrivainJson::debutObjet() {
    // Also leaves `virgule_` false, so the first member gets no comma.
    avantValeur();
    sortie_ += '{';
}

void EcrivainJson::finObjet() {
    sortie_ += '}';
    // The closed object is itself a completed value of the container around it, whatever the flag
    // was inside, even for an empty object.
    virgule_ = true;
}

void EcrivainJson::debutTableau() {
    avantValeur();
    sortie_ += '[';
}

void EcrivainJson::finTableau() {
    sortie_ += ']';
    virgule_ = true;
}

void EcrivainJson::cle(std::string_view nom) {
    // Writes the comma between members and clears the flag, which stays clear after the colon: the
    // value that follows gets no comma. Two members come out as {"a":1,"b":2}.
    avantValeur();
    ecrireTexte(nom);
    sortie_ += ':';
}

void EcrivainJson::texte(std::string_view valeur) {
    avantValeur();
    ecrireTexte(valeur);
    virgule_ = true;
}

void EcrivainJson::entier(std::int64_t valeur) {
    avantValeur();
    char tampon[24];
    auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, valeur);
    (void)ec;  // 24 characters always hold an int64
    sortie_.append(tampon, fin);
    virgule_ = true;
}

void EcrivainJson::booleen(bool valeur) {
    avantValeur();
    sortie_ += valeur ? "true" : "false";
    virgule_ = true;
}

void EcrivainJson::ecrireTexte(std::string_view s) {
    // Both tables have 128 entries, so they are indexed only once `c` is known to be below 0x80.
    const bool* aEchapper = html_ ? table.html : table.simple;
    sortie_ += '"';
    std::size_t debut = 0;  // start of the run of bytes copied as they are
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (!aEchapper[c]) {
                ++i;
                continue;
            }
            sortie_.append(s.data() + debut, i - debut);
            switch (c) {
                case '"': sortie_ += "\\\""; break;
                case '\\': sortie_ += "\\\\"; break;
                case '\b': sortie_ += "\\b"; break;
                case '\f': sortie_ += "\\f"; break;
                case '\n': sortie_ += "\\n"; break;
                case '\r': sortie_ += "\\r"; break;
                case '\t': sortie_ += "\\t"; break;
                default: {
                    char u[6] = {'\\', 'u', '0', '0', chiffresHex[c >> 4], chiffresHex[c & 15]};
                    sortie_.append(u, sizeof u);
                }
            }
            debut = ++i;
            continue;
        }
        // `lireUtf8` moves `i` even on failure, so the end of the good run is kept first. A valid
        // sequence just extends the run.
        std::size_t avant = i;
        if (lireUtf8(s, i) < 0) {
            sortie_.append(s.data() + debut, avant - debut);
            sortie_ += "\xEF\xBF\xBD";  // U+FFFD
            debut = i;
        }
    }
    // Copies the last run, which is the whole text when nothing was escaped.
    sortie_.append(s.data() + debut, s.size() - debut);
    sortie_ += '"';
}

}  // namespace kavri
