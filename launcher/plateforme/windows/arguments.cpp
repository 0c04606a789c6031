#include "plateforme/arguments.hpp"

#include <windows.h>

#include "commun/encodage.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::plateforme {

namespace {

using CommandLineToArgvWF = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// shell32.dll is loaded only here, at the first call.
CommandLineToArgvWF decoupeur() {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) return nullptr;
    return reinterpret_cast<CommandLineToArgvWF>(
        reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
}

}  // namespace

std::vector<std::string> argumentsProcessus(int argc, char** argv) {
    static const CommandLineToArgvWF decouper = decoupeur();
    std::vector<std::string> arguments;
    int n = 0;
    LPWSTR* liste = decouper != nullptr ? decouper(GetCommandLineW(), &n) : nullptr;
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
