#pragma once
// One owner for every kind of Windows handle: move-only, closed exactly once.
// Each kind is a small traits type that names its invalid value and its
// close function; the window's GDI objects get theirs the same way.
#include <windows.h>

#include <utility>

namespace kavri::plateforme {

template <class Traits>
class Possede {
public:
    using Type = typename Traits::Type;

    Possede() noexcept = default;
    explicit Possede(Type h) noexcept : h_(h) {}
    Possede(Possede&& autre) noexcept : h_(autre.lacher()) {}
    Possede& operator=(Possede&& autre) noexcept {
        if (this != &autre) reinitialiser(autre.lacher());
        return *this;
    }
    Possede(const Possede&) = delete;
    Possede& operator=(const Possede&) = delete;
    ~Possede() { reinitialiser(); }

    Type get() const noexcept { return h_; }
    bool valide() const noexcept { return Traits::valide(h_); }
    explicit operator bool() const noexcept { return valide(); }

    // Gives up ownership without closing.
    Type lacher() noexcept { return std::exchange(h_, Traits::invalide()); }
    // Closes the held handle, if any, and takes `h`.
    void reinitialiser(Type h = Traits::invalide()) noexcept {
        Type ancien = std::exchange(h_, h);
        if (Traits::valide(ancien)) Traits::fermer(ancien);
    }

private:
    Type h_ = Traits::invalide();
};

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

using PoigneeNoyau = Possede<TraitsNoyau>;
using PoigneeRecherche = Possede<TraitsRecherche>;
using MemoireLocale = Possede<TraitsLocal>;

}  // namespace kavri::plateforme
