/*
 * Gives the arguments after the program name, split by Windows from the process's UTF-16 command
 * line and converted to UTF-8. The argv of the C runtime serves only when that split fails.
 */
#include "plateforme/arguments.hpp"

#include <windows.h>

#include "commun/encodage.hpp"
#include "plateforme/windows/poignee.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::plateforme {

std::vector<std::string> argumentsProcessus(int argc, char** argv) {
    std::vector<std::string> arguments;
    int n = 0;
    LPWSTR* liste = proc::CommandLineToArgvW(GetCommandLineW(), &n);
    if (liste == nullptr) {
        // Without the system's splitter, the C runtime's arguments are the
        // best there is.
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    // The array and its strings are one block, so it must be held until the last one is converted.
    MemoireLocale memoire(liste);
    for (int i = 1; i < n; ++i) {
        const auto* debut = reinterpret_cast<const char16_t*>(liste[i]);
        arguments.push_back(utf16VersUtf8(std::u16string_view(debut)));
    }
    return arguments;
}

}  // namespace kavri::plateforme
