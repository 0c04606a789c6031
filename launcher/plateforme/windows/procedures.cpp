/*
 * Converts UTF-8 text into a NUL-terminated UTF-16 buffer that the caller owns.
 */
#include "plateforme/windows/procedures.hpp"

#include <algorithm>

#include "commun/encodage.hpp"

namespace kavri {

std::unique_ptr<wchar_t[]> u16(std::string_view texte) {
    // Windows would stop at the inner NUL and use a shortened text.
    if (texte.find('\0') != std::string_view::npos) return nullptr;
    const std::u16string large = utf8VersUtf16(texte);
    auto copie = std::make_unique<wchar_t[]>(large.size() + 1);
    std::copy(large.begin(), large.end(), copie.get());
    copie[large.size()] = L'\0';
    return copie;
}

}  // namespace kavri
