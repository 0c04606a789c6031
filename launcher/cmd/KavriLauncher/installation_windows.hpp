#pragma once
// The first-run installation: where the game goes, the launcher's copy into
// the default folder, the desktop shortcut.
#include <string>

#include "commun/erreur.hpp"

namespace kavri::app {

// When `dossier` holds no installation yet ("kavri-etat.json" or "Data"),
// asks the player once where the game goes: Yes, the default folder, where
// the launcher copies itself and starts its copy with "-attendre"; No, here;
// Cancel, nowhere. True: start-up goes on in `dossier` with this process.
// False: this process must end (cancelled, a failure already reported, or
// the copy started).
bool installationInitiale(const std::string& exe, const std::string& dossier);

// The system drive followed by "\Kavri Morvane" (C:\Kavri Morvane); without
// "SystemDrive", "Kavri Morvane" in the user's profile folder.
std::string dossierParDefaut();

// Copies the bytes of `source` onto `destination`, created or truncated.
// A failed copy may leave a partial destination behind.
Statut copier(const std::string& source, const std::string& destination);

}  // namespace kavri::app
