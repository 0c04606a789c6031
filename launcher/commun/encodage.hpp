#pragma once
// Hexadecimal, strict standard Base64 (RFC 4648, with padding), UTF-8 <-> UTF-16.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavri {

std::string hexMinuscule(std::string_view octets);
// Either letter case; nullopt on an odd length or a non-hexadecimal digit.
std::optional<std::string> decoderHex(std::string_view texte);

std::string encoderBase64(std::string_view octets);
// Strict: length a multiple of 4, '=' only as final padding, unused bits zero.
std::optional<std::string> decoderBase64(std::string_view texte);

// Decodes the code point at byte `i` and moves `i` past it; an invalid or
// truncated sequence gives -1 and moves `i` by one byte.
int32_t lireUtf8(std::string_view texte, size_t& i);
// True when the whole text is well-formed UTF-8.
bool utf8Valide(std::string_view texte);

// Appends the UTF-8 form of a code point.
void ajouterUtf8(std::string& sortie, char32_t c);

// Invalid sequences become U+FFFD.
std::u16string utf8VersUtf16(std::string_view texte);
std::string utf16VersUtf8(std::u16string_view texte);

}  // namespace kavri
