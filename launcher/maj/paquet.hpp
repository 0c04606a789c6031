#pragma once
// The full-game package: one zip archive that holds the whole game, used
// instead of thousands of object transfers when much is missing. The
// download and unpacking are `InstallerPaquet` and `extraireEntree` of
// `Client` (client.hpp).
#include <string>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/manifeste.hpp"
#include "maj/plan.hpp"

namespace kavri::maj {

// Whether the package is worth using for this plan: the manifest has one,
// something is to be downloaded, and either 2,000 files or more, or at least
// half the package's size in bytes.
bool PaquetUtile(const Manifeste& manifeste, const Plan& plan);

// The name in "kavri-temp" of the package's download. A later run resumes
// what it holds, so the name depends on the package alone.
std::string nomArchive(const Paquet& paquet);

// An unpacked entry whose size or SHA-256 differs from the manifest's.
// Recognised by identity, also when wrapped.
const Erreur& ErrContenuDifferent();

}  // namespace kavri::maj
