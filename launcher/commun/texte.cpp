/*
 * Expands %-style formats over a list of typed arguments, quotes text for messages, and
 * lower-cases or trims it. `formaterListe` and `erreurListe` share one pass, `formater`, which
 * takes one argument per verb in order and writes a visible mark where the format is malformed or
 * an argument is missing; only `erreurListe` asks it for the wrapped cause. Quoting and
 * lower-casing both walk the text with `lireUtf8`, which advances the index itself and returns a
 * negative value for invalid bytes. The functions share no mutable state.
 */
#include "commun/texte.hpp"

#include <cstdio>

#include "commun/encodage.hpp"

namespace kavri {

namespace {

// Non-printable code points that %q escapes beside the C0 and C1 controls:
// separators and invisible format characters.
bool invisible(int32_t c) {
    return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Digits come out lowest first, so each goes in at the front. `chiffres` is a minimum width and
// never truncates: 10 with width 2 gives "0A", and 0 still gives one digit because the loop body
// runs first.
void ajouterHex(std::string& sortie, uint64_t v, int chiffres, bool majuscules) {
    const char* table = majuscules ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), table[v & 15]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(s.size()) < chiffres) s.insert(s.begin(), '0');
    sortie += s;
}

std::string enTexte(const Arg& a) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string_view>) {
                return std::string(v);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<V, double>) {
                char tampon[64];
                // %g keeps six significant digits: 1234567.0 prints as 1.23457e+06.
                std::snprintf(tampon, sizeof tampon, "%g", v);
                return tampon;
            } else {
                // The remaining alternative is the error pointer, which `Arg` only takes from a
                // reference, so it is not null here.
                return v->texte();
            }
        },
        a.valeur());
}

std::string enDecimales(const Arg& a, int decimales) {
    double d = 0;
    if (auto p = std::get_if<double>(&a.valeur())) d = *p;
    else if (auto q = std::get_if<std::int64_t>(&a.valeur())) d = static_cast<double>(*q);
    else return enTexte(a);
    // Large enough for the longest double: 309 integer digits, a sign, a point and the nine
    // decimals that `formater` can ask for at most.
    char tampon[512];
    std::snprintf(tampon, sizeof tampon, "%.*f", decimales, d);
    return tampon;
}

std::string enHex(const Arg& a) {
    std::string s;
    if (auto p = std::get_if<std::int64_t>(&a.valeur())) {
        if (*p < 0) {
            s += '-';
            // Subtracting as unsigned gives the magnitude even for the smallest int64, whose
            // negation would overflow; -255 prints as -FF.
            ajouterHex(s, 0 - static_cast<uint64_t>(*p), 1, true);
        } else {
            ajouterHex(s, static_cast<uint64_t>(*p), 1, true);
        }
        return s;
    }
    // Two digits per byte keep the bytes separable; `unsigned char` prevents sign extension of
    // bytes from 0x80 up. A double is converted through its text: 1.5 gives 312E35.
    for (unsigned char c : enTexte(a)) ajouterHex(s, c, 2, true);
    return s;
}

// Formats and reports the first %w argument through `cause`.
std::string formater(std::string_view format, const std::vector<Arg>& args, const Erreur** cause) {
    std::string sortie;
    sortie.reserve(format.size() + 32);
    size_t suivant = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            sortie += c;
            continue;
        }
        if (i + 1 >= format.size()) {
            sortie += "%!(SANS VERBE)";
            break;
        }
        int decimales = -1;
        size_t j = i + 1;
        // Only one digit followed by 'f' counts as a precision. In any other form the point itself
        // becomes the verb: "%.10f" with 3 prints "%!.(3)10f".
        if (format[j] == '.' && j + 2 < format.size() && format[j + 1] >= '0' && format[j + 1] <= '9' &&
            format[j + 2] == 'f') {
            decimales = format[j + 1] - '0';
            j += 2;
        }
        char verbe = format[j];
        // Leaves the index on the verb, the last character consumed; the loop's increment then
        // steps past it.
        i = j;
        if (verbe == '%') {
            sortie += '%';
            continue;
        }
        // Tested after "%%", which takes no argument.
        if (suivant >= args.size()) {
            sortie += "%!";
            sortie += verbe;
            sortie += "(MANQUANT)";
            continue;
        }
        const Arg& a = args[suivant++];
        switch (verbe) {
            case 'q': sortie += citer(enTexte(a)); break;
            case 'X': sortie += enHex(a); break;
            case 'f': sortie += enDecimales(a, decimales < 0 ? 6 : decimales); break;
            case 'w':
                // The first %w that actually holds an error wins; a %w given text is just printed.
                // The pointer refers to the caller's error, so it is valid only while that error
                // lives.
                if (auto e = std::get_if<const Erreur*>(&a.valeur()); e && cause && *cause == nullptr) *cause = *e;
                sortie += enTexte(a);
                break;
            case 's':
            case 'v':
            case 'd': sortie += enTexte(a); break;
            default:
                sortie += "%!";
                sortie += verbe;
                sortie += '(' + enTexte(a) + ')';
        }
    }
    return sortie;
}

}  // namespace

std::string citer(std::string_view s) {
    std::string sortie = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t debut = i;
        // `i` moves past the character while `debut` keeps its start, so the original bytes stay
        // reachable below.
        int32_t c = lireUtf8(s, i);
        if (c < 0) {
            sortie += "\\x";
            ajouterHex(sortie, static_cast<unsigned char>(s[debut]), 2, false);
            continue;
        }
        switch (c) {
            case '"': sortie += "\\\""; continue;
            case '\\': sortie += "\\\\"; continue;
            case '\a': sortie += "\\a"; continue;
            case '\b': sortie += "\\b"; continue;
            case '\f': sortie += "\\f"; continue;
            case '\n': sortie += "\\n"; continue;
            case '\r': sortie += "\\r"; continue;
            case '\t': sortie += "\\t"; continue;
            case '\v': sortie += "\\v"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            sortie += "\\x";
            ajouterHex(sortie, static_cast<uint64_t>(c), 2, false);
        } else if ((c >= 0x80 && c <= 0x9F) || invisible(c)) {
            sortie += "\\u";
            ajouterHex(sortie, static_cast<uint64_t>(c), 4, false);
        } else {
            sortie.append(s.substr(debut, i - debut));
        }
    }
    sortie += '"';
    return sortie;
}

std::string formaterListe(std::string_view format, const std::vector<Arg>& args) {
    return formater(format, args, nullptr);
}

Erreur erreurListe(std::string_view format, const std::vector<Arg>& args) {
    const Erreur* cause = nullptr;
    std::string texte = formater(format, args, &cause);
    if (cause) return Erreur(std::move(texte), *cause);
    return Erreur(std::move(texte));
}

namespace {

// Simple lower-case mapping of the scripts game paths are written in: Latin,
// Greek, Cyrillic, Armenian and the full-width Latin letters.
char32_t enMinuscule(char32_t c) {
    // In these blocks capitals and small letters alternate, and `pairs` says whether the capitals
    // are the even ones. 0x100 becomes 0x101, while 0x101 fails the parity test and stays
    // unchanged.
    auto pair = [c](char32_t debut, char32_t fin, bool pairs) {
        return c >= debut && c <= fin && ((c % 2 == 0) == pairs);
    };
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c < 0xC0) return c;
    // 0xD7 is the multiplication sign, which sits among the capitals and has no lower case.
    if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
    // Must precede the alternating ranges: 0x130 is even and would otherwise become 0x131, the
    // dotless i.
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if (pair(0x100, 0x137, true) || pair(0x139, 0x148, false) || pair(0x14A, 0x177, true) ||
        pair(0x179, 0x17E, false))
        return c + 1;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (pair(0x460, 0x481, true) || pair(0x48A, 0x4BF, true) || pair(0x4C1, 0x4CE, false) ||
        pair(0x4D0, 0x52F, true))
        return c + 1;
    if (c >= 0x531 && c <= 0x556) return c + 0x30;
    if (pair(0x1E00, 0x1E95, true) || pair(0x1EA0, 0x1EFF, true)) return c + 1;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

}  // namespace

// The result can differ in length from the input: 0x130 takes two bytes and becomes a one-byte
// 'i'. The update state inserts and erases its files under this form, so both sides depend on the
// same mapping.
std::string minuscules(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char octet = s[i];
        if (octet < 0x80) {
            r += static_cast<char>(octet >= 'A' && octet <= 'Z' ? octet + 0x20 : octet);
            ++i;
            continue;
        }
        size_t debut = i;
        int32_t c = lireUtf8(s, i);
        if (c < 0) {
            r += s[debut];  // invalid bytes are kept as they are
            continue;
        }
        char32_t m = enMinuscule(static_cast<char32_t>(c));
        if (m == static_cast<char32_t>(c)) r.append(s.substr(debut, i - debut));
        else ajouterUtf8(r, m);
    }
    return r;
}

std::string_view rogner(std::string_view s) {
    constexpr std::string_view blancs = " \t\n\v\f\r";
    std::size_t debut = s.find_first_not_of(blancs);
    // Empty or all-blank text stops here; `substr` would throw on a start of npos.
    if (debut == std::string_view::npos) return {};
    // The result is a view into the caller's text and must not outlive it. Both positions are
    // inclusive, hence the + 1: "  ab " has 2 and 3, so length 2.
    return s.substr(debut, s.find_last_not_of(blancs) - debut + 1);
}

}  // namespace kavri
