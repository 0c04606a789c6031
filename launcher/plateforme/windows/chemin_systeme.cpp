/*
 * Converts a path to UTF-16 and adds the long-path prefix only where the length calls for it.
 * Paths already prefixed, and short absolute ones, return without a system call; when the full
 * form cannot be had, the path goes as it was given.
 */
#include "plateforme/windows/chemin_systeme.hpp"

#include <windows.h>

#include "plateforme/windows/erreur_windows.hpp"

namespace kavri::plateforme {

namespace {

bool estSeparateur(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring cheminSysteme(const std::string& chemin) {
    std::wstring w = large(chemin);
    // CreateDirectoryW's limit, the lowest of the file layer's calls.
    constexpr std::size_t limite = MAX_PATH - 12;
    if (w.starts_with(L"\\\\?\\") || w.starts_with(L"\\\\.\\")) return w;
    const bool absolu = (w.size() >= 3 && w[1] == L':' && estSeparateur(w[2])) ||
                        (w.size() >= 2 && estSeparateur(w[0]) && estSeparateur(w[1]));
    if (absolu && w.size() < limite) return w;
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring complet(n, L'\0');
    // The first call counted the closing NUL, this one does not: a result that fits is below the
    // buffer's size.
    n = GetFullPathNameW(w.c_str(), n, complet.data(), nullptr);
    if (n == 0 || n >= complet.size()) return w;
    complet.resize(n);
    if (complet.size() < limite) return w;
    // A network path swaps its two leading backslashes for the prefix: \\srv\x becomes
    // \\?\UNC\srv\x.
    if (complet.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + complet.substr(2);
    return L"\\\\?\\" + complet;
}

}  // namespace kavri::plateforme
