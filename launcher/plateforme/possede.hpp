#pragma once
// One owner for every kind of system handle: move-only, closed exactly once.
// Each kind is a small traits type that names its invalid value and its
// close function: the Windows kinds in windows/poignee.hpp, the descriptor of
// the portable records (`Fichier`, `Processus`) below.
#include <cstdint>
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

// The system's handle of an open file or process as the portable headers
// hold it: a file descriptor on posix, a kernel HANDLE on Windows. Each side
// says what is valid and how it is closed.
struct TraitsDescripteur {
    using Type = std::intptr_t;
    static Type invalide() noexcept { return -1; }
    static bool valide(Type d) noexcept;
    static void fermer(Type d) noexcept;
};

using Descripteur = Possede<TraitsDescripteur>;

}  // namespace kavri::plateforme
