#include "plateforme/windows/erreur_windows.hpp"

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::plateforme {

namespace {

// The system's own text for an error code, without its trailing line break
// and full stop; empty when the system has none.
std::string texteWindows(DWORD code) {
    wchar_t* tampon = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
    MemoireLocale memoire(tampon);
    std::u16string texte;
    if (n > 0 && tampon != nullptr) texte.assign(reinterpret_cast<const char16_t*>(tampon), n);
    while (!texte.empty() && (texte.back() == u'\r' || texte.back() == u'\n' || texte.back() == u' ' || texte.back() == u'.'))
        texte.pop_back();
    return utf16VersUtf8(texte);
}

}  // namespace

Erreur erreurCodeWindows(DWORD code) {
    std::string systeme = texteWindows(code);
    if (systeme.empty()) return Erreur(fmt("erreur système %d", code), CodeSysteme{code});
    return Erreur(fmt("erreur système %d (%s)", code, systeme), CodeSysteme{code});
}

std::wstring large(std::string_view s) {
    std::u16string u = utf8VersUtf16(s);
    return std::wstring(u.begin(), u.end());
}

}  // namespace kavri::plateforme
