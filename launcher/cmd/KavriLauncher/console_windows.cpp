#include <windows.h>

#include <cstdio>

#include "KavriLauncher/console.hpp"

namespace kavri::app {

namespace {

// A kernel32 procedure, looked up by name at its first use.
template <class F>
F procedure(const char* nom) {
    HMODULE noyau = GetModuleHandleW(L"kernel32.dll");
    return noyau == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(noyau, nom)));
}

using AttachConsoleF = BOOL(WINAPI*)(DWORD);
using AllocConsoleF = BOOL(WINAPI*)();

// A stream that the parent already sent into a file or a pipe (a redirection
// on the command line, a script reading the output) is kept as it is.
bool redirige(DWORD flux) {
    HANDLE h = GetStdHandle(flux);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void attacherConsole() {
    static const auto attacher = procedure<AttachConsoleF>("AttachConsole");
    static const auto allouer = procedure<AllocConsoleF>("AllocConsole");
    const bool sortieRedirigee = redirige(STD_OUTPUT_HANDLE);
    const bool erreurRedirigee = redirige(STD_ERROR_HANDLE);
    if (sortieRedirigee && erreurRedirigee) return;

    // The console of the program that started this one (a command prompt),
    // else a console of its own (started from a shortcut).
    if (attacher == nullptr || attacher(ATTACH_PARENT_PROCESS) == 0) {
        if (allouer != nullptr) allouer();
    }
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    // The Win32 handles, for the system and for child processes...
    if (!sortieRedirigee) SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (!erreurRedirigee) SetStdHandle(STD_ERROR_HANDLE, console);
    // ...and the C runtime's streams, which printf and std::cout write to.
    if (!sortieRedirigee) std::freopen("CONOUT$", "w", stdout);
    if (!erreurRedirigee) {
        std::freopen("CONOUT$", "w", stderr);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
    // `console` stays open for the life of the process as its standard handle.
}

}  // namespace kavri::app
