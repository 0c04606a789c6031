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

// The error box's text for `erreur`, the failed copy of the launcher onto
// `nouveau` in the folder `cible`: "already open" when that file is in use
// by another program (a launcher runs from it), else the copy's failure
// with its reason.
std::string texteCopieImpossible(const Erreur& erreur, const std::string& nouveau, const std::string& cible);

// Copies the bytes of `source` onto `destination`, created or truncated.
// A failed copy may leave a partial destination behind.
Statut copier(const std::string& source, const std::string& destination);

}  // namespace kavri::app
