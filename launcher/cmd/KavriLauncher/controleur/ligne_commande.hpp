#pragma once
// The launcher's command line: six flags, one dash or two before the name.
// An on/off flag is set by its bare name or with "=true"/"=false" (also 1, 0,
// t, f, T, F, TRUE, FALSE, True, False); a text flag takes the value after
// "=" or the next argument. "--" ends the flags; so does the first argument
// that is not a flag (the rest are ignored).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kavri::app {

struct LigneCommande {
    bool console = false;   // text mode
    std::string dossier;    // game folder; empty: the executable's folder
    bool jouer = false;     // text mode: start the game once up to date
    bool attendre = false;  // wait for the previous instance (internal restart)
    bool diagnostic = false;  // write the support report and end
    // The update channel, instead of the one "kavri-launcher.ini" names:
    // a channel name, or empty for the default channel; checked here.
    std::optional<std::string> canal;
    // Where `dossier` was read: the argument of that index, from its
    // character `debutDossier` on (after "=", or 0 for the argument that
    // follows the flag); `aucunArgument` when no folder was given.
    static constexpr std::size_t aucunArgument = static_cast<std::size_t>(-1);
    std::size_t argumentDossier = aucunArgument;
    std::size_t debutDossier = 0;
};

// The process must end at once: status 2 with the reason and the usage
// text for a bad command line, status 0 with the usage text for -h or
// -help. The text goes to the standard error stream.
struct FinImmediate {
    int statut = 0;
    std::string texte;
};

// Reads the arguments that follow the program name.
std::expected<LigneCommande, FinImmediate> analyserLigneCommande(const std::vector<std::string>& arguments);

// `arguments`, from which `ligne` was read, with the folder's value replaced
// by `ligne.dossier` where it was read; the rest unchanged.
std::vector<std::string> avecDossier(std::vector<std::string> arguments, const LigneCommande& ligne);

// The game folder as an absolute path, so that it names the same folder
// whatever folder the game or a restarted launcher runs in; the folder as it
// is when it cannot be made absolute. Each system's own way, in
// ligne_commande_posix.cpp and ligne_commande_windows.cpp.
std::string dossierAbsolu(const std::string& dossier);

// The game folder of a road: `dossier` when given, else the folder of the
// executable `exe`, else the current folder.
std::string dossierDuJeu(const std::string& dossier, const std::string& exe);

// Every flag with its help text.
std::string texteUsage();

}  // namespace kavri::app
