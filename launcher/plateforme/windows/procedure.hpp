#pragma once
// System procedures bound by name at their first call. The DLL that holds
// them is loaded only then, from the system folder, so a program that never
// needs a DLL never loads it, and the DLL never appears in its import table.
//
// A procedure that cannot be bound does not crash its caller: the call
// returns the procedure's own failure value with the thread's last error set
// to ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND, as a failed Windows call
// would, and `lier` tells which DLL or name is missing.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <type_traits>

#include "commun/erreur.hpp"

namespace kavri::plateforme {

static_assert(sizeof(void*) == 8, "the bound procedures are called with the x86-64 convention");

// A system DLL, loaded once, at the first need, and kept for the life of the
// process (its procedures may be called until the very end).
class BibliothequeSysteme {
public:
    explicit constexpr BibliothequeSysteme(const wchar_t* nom) noexcept : nom_(nom) {}
    BibliothequeSysteme(const BibliothequeSysteme&) = delete;
    BibliothequeSysteme& operator=(const BibliothequeSysteme&) = delete;

    const wchar_t* nom() const noexcept { return nom_; }
    // The loaded module, or null (the last error then says why).
    HMODULE module() noexcept;

private:
    const wchar_t* nom_;
    std::once_flag charge_;
    HMODULE module_ = nullptr;
    DWORD erreurChargement_ = 0;
};

// The address of `nom` in `dll`, or null with the last error set.
void* adresseProcedure(BibliothequeSysteme& dll, const char* nom) noexcept;
// The reason why `nom` of `dll` cannot be bound, naming both.
Statut verifierProcedure(BibliothequeSysteme& dll, const char* nom);

template <class Signature>
class Procedure;

// The failure value of a procedure that returns nothing.
struct AucunRetour {};

// `Procedure<decltype(::MessageBoxW)>`: the Windows prototype itself, so every
// call is type-checked against the system headers.
template <class R, class... A>
class Procedure<R(A...)> {
public:
    using Pointeur = R (*)(A...);
    using Echec = std::conditional_t<std::is_void_v<R>, AucunRetour, R>;

    constexpr Procedure(BibliothequeSysteme& dll, const char* nom, Echec echec = Echec{}) noexcept
        : dll_(dll), nom_(nom), echec_(echec) {}
    Procedure(const Procedure&) = delete;
    Procedure& operator=(const Procedure&) = delete;

    R operator()(A... args) noexcept {
        if (Pointeur s = substitut_.load(std::memory_order_acquire)) return s(args...);
        Pointeur f = adresse();
        if (f != nullptr) return f(args...);
        if constexpr (!std::is_void_v<R>) return echec_;
    }

    // Binds the procedure now: none when it can be called, else why not.
    Statut lier() {
        if (adresse() != nullptr) return {};
        return verifierProcedure(dll_, nom_);
    }
    const char* nom() const noexcept { return nom_; }

    // For the tests: while it lives, `substitut` answers every call in place
    // of the procedure, on any thread, so that a test gets a failure that
    // Windows seldom gives. One at a time per procedure; the calls that may
    // reach it must have ended before it goes. Nothing is installed in
    // production, where each call costs one test of an atomic pointer.
    class Substitution {
    public:
        Substitution(Procedure& procedure, Pointeur substitut) noexcept : procedure_(procedure) {
            procedure_.substitut_.store(substitut, std::memory_order_release);
        }
        ~Substitution() { procedure_.substitut_.store(nullptr, std::memory_order_release); }
        Substitution(const Substitution&) = delete;
        Substitution& operator=(const Substitution&) = delete;

    private:
        Procedure& procedure_;
    };

private:
    Pointeur adresse() noexcept {
        std::call_once(lie_, [this] { adresse_ = reinterpret_cast<Pointeur>(adresseProcedure(dll_, nom_)); });
        // A missing DLL has already set the reason it could not be loaded.
        if (adresse_ == nullptr && dll_.module() != nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
        return adresse_;
    }

    BibliothequeSysteme& dll_;
    const char* nom_;
    [[no_unique_address]] Echec echec_;
    std::once_flag lie_;
    Pointeur adresse_ = nullptr;
    std::atomic<Pointeur> substitut_{nullptr};
};

}  // namespace kavri::plateforme
