/*
 * Turns bytes into hexadecimal or Base64 text and back, and converts text between UTF-8 and
 * UTF-16. The hexadecimal and Base64 decoders give up on the whole text at the first bad
 * character, while the UTF converters put U+FFFD in its place and go on. `lireUtf8` holds the
 * UTF-8 reading rules, which `utf8Valide` and `utf8VersUtf16` apply by stepping through the text
 * with it; `utf16VersUtf8` writes through `ajouterUtf8`.
 */
#include "commun/encodage.hpp"

#include <array>

namespace kavri {

namespace {

int valeurHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char alphabet64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valeur64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Does not check `c`: a surrogate or a value above 0x10FFFF would come out as invalid UTF-8, so
// callers exclude them first. U+20AC takes the three-byte branch and gives E2 82 AC.
void ajouterUtf8(std::string& sortie, char32_t c) {
    if (c < 0x80) {
        sortie += static_cast<char>(c);
    } else if (c < 0x800) {
        sortie += static_cast<char>(0xC0 | (c >> 6));
        sortie += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        sortie += static_cast<char>(0xE0 | (c >> 12));
        sortie += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        sortie += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        sortie += static_cast<char>(0xF0 | (c >> 18));
        sortie += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        sortie += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        sortie += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string hexMinuscule(std::string_view octets) {
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string s;
    s.reserve(octets.size() * 2);
    // Unsigned, so that a byte from 0x80 up does not become a negative index into `chiffres`.
    for (unsigned char c : octets) {
        s += chiffres[c >> 4];
        s += chiffres[c & 15];
    }
    return s;
}

std::optional<std::string> decoderHex(std::string_view texte) {
    // An empty text passes and decodes to an empty string, not to nullopt.
    if (texte.size() % 2 != 0) return std::nullopt;
    std::string s;
    s.reserve(texte.size() / 2);
    for (size_t i = 0; i < texte.size(); i += 2) {
        int h = valeurHex(texte[i]), l = valeurHex(texte[i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        s += static_cast<char>(h * 16 + l);
    }
    return s;
}

std::string encoderBase64(std::string_view octets) {
    std::string s;
    s.reserve((octets.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= octets.size(); i += 3) {
        // The cast to uint8_t comes first: a negative char widened directly would set the bits
        // above its own byte. "Man" is 0x4D616E, cut into 19, 22, 5, 46, hence "TWFu".
        uint32_t v = uint32_t(uint8_t(octets[i])) << 16 | uint32_t(uint8_t(octets[i + 1])) << 8 | uint8_t(octets[i + 2]);
        for (int k = 18; k >= 0; k -= 6) s += alphabet64[(v >> k) & 63];
    }
    size_t reste = octets.size() - i;
    // One byte left over gives two symbols and "==", two give three symbols and "=". "M" alone
    // becomes "TQ==".
    if (reste > 0) {
        uint32_t v = uint32_t(uint8_t(octets[i])) << 16;
        if (reste == 2) v |= uint32_t(uint8_t(octets[i + 1])) << 8;
        s += alphabet64[(v >> 18) & 63];
        s += alphabet64[(v >> 12) & 63];
        s += reste == 2 ? alphabet64[(v >> 6) & 63] : '=';
        s += '=';
    }
    return s;
}

std::optional<std::string> decoderBase64(std::string_view texte) {
    if (texte.size() % 4 != 0) return std::nullopt;
    std::string s;
    s.reserve(texte.size() / 4 * 3);
    for (size_t i = 0; i < texte.size(); i += 4) {
        bool dernier = i + 4 == texte.size();
        std::array<int, 4> v{};
        int remplissage = 0;
        for (int k = 0; k < 4; ++k) {
            char c = texte[i + k];
            // Elsewhere '=' falls through to `valeur64`, which refuses it.
            if (c == '=' && dernier && k >= 2) {
                ++remplissage;
                v[k] = 0;
                continue;
            }
            if (remplissage > 0) return std::nullopt;  // data after padding
            v[k] = valeur64(c);
            if (v[k] < 0) return std::nullopt;
        }
        // Padding counts as zero bits here. "TQ==" gives 0x4D0000 and the single byte 0x4D; "TR=="
        // gives 0x4D1000, whose low 16 bits are not zero, and is refused.
        uint32_t bloc = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        s += static_cast<char>(bloc >> 16);
        if (remplissage < 2) s += static_cast<char>((bloc >> 8) & 0xFF);
        if (remplissage < 1) s += static_cast<char>(bloc & 0xFF);
        // Bits that padding leaves unused must be zero: one spelling per value.
        if ((remplissage == 1 && (bloc & 0xFF) != 0) || (remplissage == 2 && (bloc & 0xFFFF) != 0))
            return std::nullopt;
    }
    return s;
}

// `i` must be below `texte.size()` on entry. It moves on every path, so loops over a text always
// end.
int32_t lireUtf8(std::string_view texte, size_t& i) {
    unsigned char c = texte[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    // C0 and C1 could only start overlong forms, and F5 and above only values past U+10FFFF; like
    // stray continuation bytes, they get 0.
    int suite = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (suite == 0 || i + suite >= texte.size()) {
        ++i;
        return -1;
    }
    // Keeps the payload bits of the first byte: 5, 4 or 3 of them for `suite` 1, 2 or 3.
    int32_t v = c & (0x3F >> suite);
    for (int k = 1; k <= suite; ++k) {
        unsigned char d = texte[i + k];
        if ((d & 0xC0) != 0x80) {
            // Skips the first byte only, so that a character starting inside the broken sequence
            // is still read: E2 41 42 gives -1, then 'A' and 'B'.
            ++i;
            return -1;
        }
        v = v << 6 | (d & 0x3F);
    }
    // Two-byte forms need no test, since a first byte from C2 already gives at least 0x80. E0 80
    // 80 decodes to 0, below 0x800, and is refused.
    bool minimal = suite == 1 || (suite == 2 && v >= 0x800) || (suite == 3 && v >= 0x10000);
    if (!minimal || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += suite + 1;
    return v;
}

bool utf8Valide(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size();)
        if (lireUtf8(texte, i) < 0) return false;
    return true;
}

std::u16string utf8VersUtf16(std::string_view texte) {
    std::u16string sortie;
    // Enough for any input: a unit comes from at least one byte, and a surrogate pair from four.
    sortie.reserve(texte.size());
    for (size_t i = 0; i < texte.size();) {
        int32_t point = lireUtf8(texte, i);
        if (point < 0) point = 0xFFFD;
        if (point >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            point -= 0x10000;
            sortie += static_cast<char16_t>(0xD800 + (point >> 10));
            sortie += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            sortie += static_cast<char16_t>(point);
        }
    }
    return sortie;
}

std::string utf16VersUtf8(std::u16string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (size_t i = 0; i < texte.size(); ++i) {
        char32_t c = texte[i];
        // A high surrogate without its low half becomes U+FFFD alone; the unit after it is read on
        // its own in the next round.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < texte.size() && texte[i + 1] >= 0xDC00 && texte[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (texte[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        ajouterUtf8(sortie, c);
    }
    return sortie;
}

}  // namespace kavri
