#pragma once
// What keeps the store's secret from leaking: through a credentials file
// that others may read, or through a core dump of the running tool. The posix
// side does the work; the Windows build, which reaches no store, has nothing
// to guard.
#include <string>

#include "commun/erreur.hpp"

namespace kavri::publier {

// Forbids core dumps of this process (Linux: also makes it non-dumpable,
// which keeps its memory from other processes of the same user).
Statut interdireVidagesMemoire();

// Refuses a file that its group or other users may read or write.
Statut verifierFichierPrive(const std::string& chemin);

}  // namespace kavri::publier
