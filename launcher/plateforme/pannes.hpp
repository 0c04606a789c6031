#pragma once
// A seam for tests in the file layer. Where the layer is about to write,
// rename or delete, an installed injector may make that system call fail as
// the system would (with the system's code, the layer's usual text and its
// usual handling: a held file is retried on Windows as a real one is), or
// make a write write fewer bytes than asked. So a test gets a full disk, a
// file held by another program or a short write without a real full disk or
// a second program. Nothing is installed in production, where each of these
// calls costs one test of an atomic pointer.
//
// In a test (one injector at a time, for the whole process):
//
//     plateforme::InjectionPannes pannes([](const plateforme::AppelFichier& appel)
//                                            -> std::optional<plateforme::Panne> {
//         if (appel.operation == plateforme::Operation::ecriture && appel.chemin.ends_with(".part"))
//             return plateforme::Panne::disquePlein();
//         return std::nullopt;  // the real call
//     });
//     ... run the work; the injector is removed when `pannes` goes ...
//
// The injector is called on whichever thread makes the call, possibly on
// several at once, so what it counts or records must be atomic or locked;
// the work that may call it must have ended before it is removed.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::plateforme {

enum class Operation {
    ecriture,     // one write call of Fichier::ecrire (a file may take several)
    renommage,    // one attempt of `renommer`
    suppression,  // one attempt of `supprimer`
};

struct AppelFichier {
    Operation operation;
    std::string_view chemin;       // the file written or deleted, or the source of a rename
    std::string_view destination;  // the target of a rename; empty otherwise
    std::size_t octets = 0;        // a write: the bytes this call is asked to write
};

// What the injected call does instead of the real one.
struct Panne {
    // The call fails with this system code (errno, or a Windows error code).
    std::optional<CodeSysteme> code;
    // Without a code, a write writes at most this many bytes for real and
    // reports them, as a short write does; 0 is a write that writes nothing.
    std::size_t octets = 0;

    // No space left on the device (ENOSPC, ERROR_DISK_FULL).
    static Panne disquePlein();
    // Another program holds the file: ERROR_SHARING_VIOLATION on Windows,
    // retried there as a real one is; posix has no such lock and gets EBUSY,
    // which it does not retry.
    static Panne fichierRetenu();
    // A write that writes only `octets` bytes.
    static Panne ecritureCourte(std::size_t octets) { return Panne{std::nullopt, octets}; }
};

// Answers nullopt to let the real call happen.
using Injecteur = std::function<std::optional<Panne>(const AppelFichier&)>;

// Installs `injecteur` for its lifetime.
class InjectionPannes {
public:
    explicit InjectionPannes(Injecteur injecteur);
    ~InjectionPannes();
    InjectionPannes(const InjectionPannes&) = delete;
    InjectionPannes& operator=(const InjectionPannes&) = delete;

private:
    Injecteur injecteur_;
};

// The file layer's side: the fault to simulate for this call, if any.
std::optional<Panne> panneInjectee(const AppelFichier& appel);

}  // namespace kavri::plateforme
