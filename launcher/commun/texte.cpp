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
                std::snprintf(tampon, sizeof tampon, "%g", v);
                return tampon;
            } else {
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
    char tampon[512];
    std::snprintf(tampon, sizeof tampon, "%.*f", decimales, d);
    return tampon;
}

std::string enHex(const Arg& a) {
    std::string s;
    if (auto p = std::get_if<std::int64_t>(&a.valeur())) {
        if (*p < 0) {
            s += '-';
            ajouterHex(s, 0 - static_cast<uint64_t>(*p), 1, true);
        } else {
            ajouterHex(s, static_cast<uint64_t>(*p), 1, true);
        }
        return s;
    }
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
        if (format[j] == '.' && j + 2 < format.size() && format[j + 1] >= '0' && format[j + 1] <= '9' &&
            format[j + 2] == 'f') {
            decimales = format[j + 1] - '0';
            j += 2;
        }
        char verbe = format[j];
        i = j;
        if (verbe == '%') {
            sortie += '%';
            continue;
        }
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

std::string minuscules(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

}  // namespace kavri
