// The Windows user-interface language.
#include "KavriLauncher/langue.hpp"

#include <windows.h>

namespace kavri::app {

namespace {

using GetUserDefaultUILanguageFn = LANGID(WINAPI*)();

// GetUserDefaultUILanguage, bound by name in kernel32.dll at its first use;
// null if it cannot be found.
GetUserDefaultUILanguageFn procedureLangueUI() {
    static const GetUserDefaultUILanguageFn procedure = [] {
        HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        if (!kernel32) return GetUserDefaultUILanguageFn{};
        return reinterpret_cast<GetUserDefaultUILanguageFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "GetUserDefaultUILanguage")));
    }();
    return procedure;
}

}  // namespace

std::string langueSysteme() {
    GetUserDefaultUILanguageFn procedure = procedureLangueUI();
    if (!procedure) return "en";
    return std::string(codeLangid(procedure()));
}

}  // namespace kavri::app
