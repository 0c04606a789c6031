#include <windows.h>

#include "plateforme/flux_standard.hpp"
#include "plateforme/windows/procedures.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::plateforme {

namespace {

// A stream that the parent already sent into a file or a pipe (a redirection
// on the command line, a script reading the output) is kept as it is. A
// program of the Windows subsystem receives such handles from its parent's
// start-up information and has none otherwise.
bool redirige(DWORD flux) {
    HANDLE h = GetStdHandle(flux);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The standard handle `quel` as it is now: GetConsoleMode succeeds on a
// real console only, never on a file, a pipe or the null device.
FluxTexte flux(DWORD quel) {
    FluxTexte f;
    HANDLE h = GetStdHandle(quel);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return f;
    DWORD mode = 0;
    f.console = GetConsoleMode(h, &mode) != 0;
    f.ecrireUtf16 = [h](std::u16string_view texte) {
        while (!texte.empty()) {
            DWORD ecrits = 0;
            if (!WriteConsoleW(h, texte.data(), static_cast<DWORD>(texte.size()), &ecrits, nullptr) || ecrits == 0)
                return;
            texte.remove_prefix(ecrits);
        }
    };
    f.ecrireOctets = [h](std::string_view texte) {
        while (!texte.empty()) {
            DWORD ecrits = 0;
            if (!WriteFile(h, texte.data(), static_cast<DWORD>(texte.size()), &ecrits, nullptr) || ecrits == 0) return;
            texte.remove_prefix(ecrits);
        }
    };
    return f;
}

}  // namespace

void attacherConsole(bool creerSiAucune) {
    // The console device, held for the life of the process as its standard handle.
    static PoigneeNoyau console;
    const bool sortieRedirigee = redirige(STD_OUTPUT_HANDLE);
    const bool erreurRedirigee = redirige(STD_ERROR_HANDLE);
    if ((sortieRedirigee && erreurRedirigee) || console) return;

    // The console of the program that started this one (a command prompt),
    // else a console of its own (started from a shortcut).
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) {
        if (!creerSiAucune || AllocConsole() == 0) return;
    }
    console.reinitialiser(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!console) return;
    // Every line of the text mode goes through these handles (`fluxSortie`,
    // `fluxErreur`), and a restarted launcher inherits them.
    if (!sortieRedirigee) SetStdHandle(STD_OUTPUT_HANDLE, console.get());
    if (!erreurRedirigee) SetStdHandle(STD_ERROR_HANDLE, console.get());
}

FluxTexte fluxSortie() { return flux(STD_OUTPUT_HANDLE); }
FluxTexte fluxErreur() { return flux(STD_ERROR_HANDLE); }

}  // namespace kavri::plateforme
