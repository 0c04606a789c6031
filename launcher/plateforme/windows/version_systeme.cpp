#include "plateforme/version_systeme.hpp"

#include <windows.h>

#include "commun/texte.hpp"

namespace kavri::plateforme {

std::string versionSysteme() {
    // RtlGetVersion, unlike GetVersionExW, is not bent by the executable's
    // manifest. ntdll is in every process; the procedure is not in the SDK's
    // user-mode headers, hence its prototype here.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto procedure = ntdll ? reinterpret_cast<RtlGetVersion>(
                                 reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (procedure == nullptr || procedure(&v) != 0) return "inconnue";
    return fmt("Windows %d.%d.%d", static_cast<std::int64_t>(v.dwMajorVersion),
               static_cast<std::int64_t>(v.dwMinorVersion), static_cast<std::int64_t>(v.dwBuildNumber));
}

}  // namespace kavri::plateforme
