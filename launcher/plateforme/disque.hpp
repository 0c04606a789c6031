#pragma once
// The free space of a volume, with a seam for tests.
#include <cstdint>
#include <functional>
#include <string>

#include "commun/erreur.hpp"

namespace kavri::plateforme {

// The bytes this user may still write on the volume that holds the existing
// folder `dossier`.
Resultat<std::int64_t> espaceLibre(const std::string& dossier);

// Tests: `espaceLibre` answers with `remplacant` until it is reset with an
// empty function.
using EspaceLibre = std::function<Resultat<std::int64_t>(const std::string& dossier)>;
void remplacerEspaceLibre(EspaceLibre remplacant);

// The operating system's answer, without the seam (posix/ and windows/).
Resultat<std::int64_t> espaceLibreSysteme(const std::string& dossier);

}  // namespace kavri::plateforme
