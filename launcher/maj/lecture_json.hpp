#pragma once
// Pieces shared by the engine's JSON decoders (manifest, root document,
// state), each a handler of RapidJSON's SAX reader that decodes straight
// into its record. Numbers come as their text (kParseNumbersAsStringsFlag),
// so an integer field takes exactly the integer syntax and the int64 range.
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "commun/texte.hpp"

namespace kavri::maj::json {

// An integer in JSON number syntax (already checked by the reader): no
// fraction, no exponent, within the int64 range.
inline bool lireEntier(const char* s, std::size_t n, std::int64_t& sortie) {
    std::size_t i = 0;
    const bool negatif = n > 0 && s[0] == '-';
    if (negatif) i = 1;
    if (i == n) return false;
    const std::uint64_t limite = negatif ? 9223372036854775808ull : 9223372036854775807ull;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        const unsigned chiffre = static_cast<unsigned>(c - '0');
        if (v > (limite - chiffre) / 10) return false;
        v = v * 10 + chiffre;
    }
    sortie = negatif ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

// The binary number handlers, which the reader never calls when numbers
// come as their text (RawNumber).
struct NombresEnTexte {
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
};

// The member whose value comes next: what kind of value it wants
// (`Attendu`, a decoder's own enumeration with at least `texte` and
// `entier`), where a text or an integer goes, and its name for the error
// texts.
template <class Attendu>
class Cible {
protected:
    bool viser(std::string* t, const char* nom) {
        attendu_ = Attendu::texte;
        texte_ = t;
        nom_ = nom;
        return true;
    }
    bool viser(std::int64_t* e, const char* nom) {
        attendu_ = Attendu::entier;
        entier_ = e;
        nom_ = nom;
        return true;
    }

    Attendu attendu_ = Attendu::rien;
    std::string* texte_ = nullptr;
    std::int64_t* entier_ = nullptr;
    const char* nom_ = "";
};

// Reads the whole of a small document into `gestionnaire`: iteratively, so
// that no nesting can exhaust the stack, with valid UTF-8 strings and
// numbers as their text. When the reader stops, the error is `illisible`
// formatted with the byte offset where it did; a NUL byte, which the reader
// takes for the end of its input, is refused with whatever follows it.
template <class Gestionnaire>
Statut lireDocument(std::string_view document, Gestionnaire& gestionnaire, std::string_view illisible) {
    rapidjson::MemoryStream flux(document.data(), document.size());
    constexpr unsigned options =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::Reader lecteur;
    if (!lecteur.Parse<options>(flux, gestionnaire)) return echec(erreurf(illisible, lecteur.GetErrorOffset()));
    if (flux.Tell() != document.size()) return echec(erreurf("contenu après le document à l'octet %d", flux.Tell()));
    return {};
}

}  // namespace kavri::maj::json
