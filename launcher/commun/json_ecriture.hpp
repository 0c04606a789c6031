#pragma once
// A small compact JSON writer: no white space, members in the order the
// caller writes them, every text escaped. Everything is appended to one
// string, so a document of hundreds of thousands of entries is written in one
// pass without intermediate objects.
//
// Texts: '"' and '\' are escaped, control characters take their short form
// (\b \f \n \r \t) or \u00XX; invalid UTF-8 becomes U+FFFD, one per byte that
// cannot start a valid sequence, so the output is always valid UTF-8. With
// `echapperHtml`, "<", ">" and "&" are written \u003c, \u003e and \u0026.
//
// The caller writes a well-formed sequence (a key before each member value,
// every container closed); the writer only places the commas and colons.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavri {

class EcrivainJson {
public:
    explicit EcrivainJson(bool echapperHtml = false) : html_(echapperHtml) {}

    void reserver(std::size_t octets) { sortie_.reserve(octets); }

    void debutObjet();
    void finObjet();
    void debutTableau();
    void finTableau();
    // The key of the next member of the open object.
    void cle(std::string_view nom);

    void texte(std::string_view valeur);
    void entier(std::int64_t valeur);
    void booleen(bool valeur);

    // A member in one call: cle(nom) then the value.
    void membre(std::string_view nom, std::string_view valeur) { cle(nom), texte(valeur); }
    void membre(std::string_view nom, std::int64_t valeur) { cle(nom), entier(valeur); }
    void membreBooleen(std::string_view nom, bool valeur) { cle(nom), booleen(valeur); }

    const std::string& document() const { return sortie_; }
    std::string prendre() { return std::move(sortie_); }

private:
    void avantValeur() {
        if (virgule_) sortie_ += ',';
        virgule_ = false;
    }
    void ecrireTexte(std::string_view s);

    std::string sortie_;
    bool html_;
    bool virgule_ = false;  // a value was completed at this level: the next one needs a comma
};

}  // namespace kavri
