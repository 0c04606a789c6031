#pragma once
// The window road of the entry point.
#include <string>
#include <vector>

#include "KavriLauncher/controleur/ligne_commande.hpp"

namespace kavri::app {

// Runs the launcher without -console and gives the process's exit status.
// Windows: the window-mode start-up in the game folder of "dossier"
// (absolute, or empty: the executable's folder), waiting for a previous
// instance with "attendre" ("jouer" has no effect), and status 0 whatever
// happens; once the window has gone the process ends there, without
// returning. Posix has no window: the text mode runs instead. `arguments`
// are the process's own, with the same folder, for a restart.
int modeFenetre(const LigneCommande& ligne, const std::vector<std::string>& arguments);

}  // namespace kavri::app
