#pragma once
// The kinds of Windows handles, for the one owner `Possede`: each is a small
// traits type that names its invalid value and its close function; the
// window's GDI objects get theirs the same way.
#include <windows.h>

#include "plateforme/possede.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::plateforme {

// Kernel objects (files, processes, threads, events, mutexes). Both of the
// values that Windows calls return on failure count as invalid.
struct TraitsNoyau {
    using Type = HANDLE;
    static Type invalide() noexcept { return nullptr; }
    static bool valide(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void fermer(Type h) noexcept { CloseHandle(h); }
};

// A directory search from FindFirstFileW.
struct TraitsRecherche {
    using Type = HANDLE;
    static Type invalide() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valide(Type h) noexcept { return h != INVALID_HANDLE_VALUE; }
    static void fermer(Type h) noexcept { FindClose(h); }
};

// Memory that a Windows call allocated with LocalAlloc for the caller.
struct TraitsLocal {
    using Type = HLOCAL;
    static Type invalide() noexcept { return nullptr; }
    static bool valide(Type h) noexcept { return h != nullptr; }
    static void fermer(Type h) noexcept { LocalFree(h); }
};

// Memory that a Windows call allocated with GlobalAlloc for the caller.
struct TraitsGlobal {
    using Type = HGLOBAL;
    static Type invalide() noexcept { return nullptr; }
    static bool valide(Type h) noexcept { return h != nullptr; }
    static void fermer(Type h) noexcept { GlobalFree(h); }
};

// A session, connection or request handle of WinHTTP.
struct TraitsInternet {
    using Type = HINTERNET;
    static Type invalide() noexcept { return nullptr; }
    static bool valide(Type h) noexcept { return h != nullptr; }
    static void fermer(Type h) noexcept { proc::WinHttpCloseHandle(h); }
};

using PoigneeNoyau = Possede<TraitsNoyau>;
using PoigneeRecherche = Possede<TraitsRecherche>;
using MemoireLocale = Possede<TraitsLocal>;
using MemoireGlobale = Possede<TraitsGlobal>;
using PoigneeInternet = Possede<TraitsInternet>;

}  // namespace kavri::plateforme
