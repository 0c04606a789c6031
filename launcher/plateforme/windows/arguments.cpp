#include "plateforme/arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "commun/encodage.hpp"
#include "plateforme/windows/poignee.hpp"
#include "plateforme/windows/procedure.hpp"

namespace kavri::plateforme {

std::vector<std::string> argumentsProcessus(int argc, char** argv) {
    // shell32.dll is loaded only here, at the first call.
    static BibliothequeSysteme shell32{L"shell32.dll"};
    static Procedure<decltype(::CommandLineToArgvW)> commandLineToArgvW{shell32, "CommandLineToArgvW"};
    std::vector<std::string> arguments;
    int n = 0;
    LPWSTR* liste = commandLineToArgvW(GetCommandLineW(), &n);
    if (liste == nullptr) {
        // Without the system's splitter, the C runtime's arguments are the
        // best there is.
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    MemoireLocale memoire(liste);
    for (int i = 1; i < n; ++i) {
        const auto* debut = reinterpret_cast<const char16_t*>(liste[i]);
        arguments.push_back(utf16VersUtf8(std::u16string_view(debut)));
    }
    return arguments;
}

}  // namespace kavri::plateforme
