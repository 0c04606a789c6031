#include "plateforme/windows/chemins_absolus.hpp"
#include "KavriLauncher/controleur/ligne_commande.hpp"

namespace kavri::app {

// GetFullPathNameW makes the folder absolute and cleans it. std::filesystem,
// which calls it too, would bring the standard library's whole locale and
// stream machinery into the executable.
std::string dossierAbsolu(const std::string& dossier) { return plateforme::cheminAbsolu(dossier); }

}  // namespace kavri::app
