/*
 * Sets or removes a variable through the wide Win32 call, after converting UTF-8 to UTF-16.
 */
#include <windows.h>

#include "commun/encodage.hpp"
#include "support/variable_test.hpp"

namespace kavri::test {

void definirVariable(const std::string& nom, const std::optional<std::string>& valeur) {
    std::u16string n = utf8VersUtf16(nom);
    std::u16string v = valeur ? utf8VersUtf16(*valeur) : std::u16string();
    // `v` is empty for nullopt and for an empty string alike, so `valeur` itself decides whether
    // to pass null, which removes the variable.
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()),
                            valeur ? reinterpret_cast<const wchar_t*>(v.c_str()) : nullptr);
}

}  // namespace kavri::test
