/*
 * Reads one environment variable as UTF-8 through the UTF-16 call, first for its size and then for
 * its text; an absent variable gives nullopt.
 */
#include "plateforme/environnement.hpp"

#include <windows.h>

#include "commun/encodage.hpp"

namespace kavri::plateforme {

std::optional<std::string> variableEnvironnement(std::string_view nom) {
    std::u16string nom16 = utf8VersUtf16(nom);
    auto* n = reinterpret_cast<const wchar_t*>(nom16.c_str());
    DWORD taille = GetEnvironmentVariableW(n, nullptr, 0);
    // A variable set to nothing still needs 1 for its NUL, so it passes this test.
    if (taille == 0) return std::nullopt;
    std::u16string valeur(taille, u'\0');
    DWORD lu = GetEnvironmentVariableW(n, reinterpret_cast<wchar_t*>(valeur.data()), taille);
    if (lu == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // Drops the closing NUL, which the first call counted and the second does not.
    valeur.resize(lu);
    return utf16VersUtf8(valeur);
}

}  // namespace kavri::plateforme
