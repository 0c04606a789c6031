#pragma once
// Child processes: start one, wait for it, read its exit code; and the path
// of the running executable.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "plateforme/possede.hpp"

namespace kavri::plateforme {

// What the child gets as its standard input, output and error.
enum class FluxStandard {
    nul,      // the null device
    herites,  // this process's own streams
    fichier,  // input: the null device; output and error: `fichierSortie`, created or emptied
};

struct OptionsProcessus {
    std::string executable;              // full path; no search in PATH
    std::vector<std::string> arguments;  // after the program name
    std::string dossier;                 // working folder; empty: this process's
    FluxStandard flux = FluxStandard::nul;
    std::string fichierSortie{};  // with FluxStandard::fichier
    // Windows: no console for the child and its window hidden (a helper the
    // user must not see); posix: ignored.
    bool cache = false;
};

// A started child process. Destroying the value releases the handle only:
// the child runs on, and is neither waited for nor stopped. One thread at a
// time waits on a given value (a waiter task owns it).
class Processus {
public:
    // Starts the child with this process's environment. The error names the
    // executable (or the working folder when that is what is missing).
    static Resultat<Processus> lancer(const OptionsProcessus& options);

    Processus(Processus&& autre) noexcept;
    Processus& operator=(Processus&& autre) noexcept;

    std::uint32_t pid() const { return pid_; }

    // Waits for the end of the child and gives its exit code (posix: the
    // status 0 to 255, or 128 + the signal number for a child killed by a
    // signal). Once the child has ended, every call gives the same code.
    Resultat<std::uint32_t> attendre();
    // The same, for at most `duree`: nullopt when the child still runs.
    Resultat<std::optional<std::uint32_t>> attendre(std::chrono::milliseconds duree);
    // The same, until the child ends or `ctx` is cancelled (then ctx.erreur()).
    Resultat<std::uint32_t> attendre(const Contexte& ctx);

private:
    Processus(Descripteur poignee, std::uint32_t pid) : poignee_(std::move(poignee)), pid_(pid) {}
    // Waits at most `delai` (nullopt: no limit) or until `ctx` is cancelled.
    Resultat<std::optional<std::uint32_t>> attendreJusque(std::optional<std::chrono::milliseconds> delai,
                                                          const Contexte* ctx);

    Descripteur poignee_;  // Windows: the process HANDLE; posix: a pidfd, or none
    std::uint32_t pid_;      // 0 once moved from
    std::optional<std::uint32_t> code_;  // known once the child has ended (posix: reaped)
};

// One argument written for a Windows command line, so that the child's
// parser (CommandLineToArgvW, the C runtime) reads it back unchanged: in
// double quotes when it is empty or holds a space, a tab or a double quote;
// inside quotes, a double quote becomes \" and the backslashes in front of a
// quote or of the closing quote are doubled. Other backslashes stay as they are.
std::string citerArgumentWindows(std::string_view argument);
// The executable path followed by the arguments, each written as above,
// separated by single spaces.
std::string ligneCommandeWindows(std::string_view executable, const std::vector<std::string>& arguments);

// The full path of the program `nom` (Windows: `nom`.exe) in the first
// folder of PATH that holds it; empty when none does.
std::string programmeDansPath(std::string_view nom);

// The full path of the running executable (posix: /proc/self/exe).
Resultat<std::string> cheminExecutable();

}  // namespace kavri::plateforme
