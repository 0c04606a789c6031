#pragma once
// Staged rollout, launcher side: which release a run takes when the served
// manifest names a designated one, and the checks of that designated
// manifest, which has no signature of its own.
#include <cstdint>
#include <string_view>

#include "commun/erreur.hpp"
#include "maj/etat.hpp"
#include "maj/manifeste.hpp"

namespace kavri::maj {

// What the run decided under the served manifest's "deploiement".
struct ChoixDeploiement {
    std::int64_t VersionServie = 0;
    std::int64_t VersionDesignee = 0;
    std::int64_t Part = 0;    // ten-thousandths of the players
    std::int64_t Place = 0;   // the launcher's, 0..9999
    bool Designee = false;    // the run takes the designated release
    bool DejaInstallee = false;  // ... because the installation is on it already
    bool PlaceTiree = false;  // the place was drawn by this run: the state keeps it
    // The run stays on the served release and then pre-loads the designated
    // one, which the served manifest flags for it.
    bool Prechargement = false;
};

// The choice for an installation in `etat` at `place` (the state's place
// when it has one), under `servi`, which must name a designated release. An
// installation already on that release of the same channel keeps it whatever its place and the
// share, so that halting or lowering the share never turns it back.
ChoixDeploiement choisirDeploiement(const Manifeste& servi, const Etat& etat, std::int64_t place);

// A new place, uniformly in 0..9999, from the system's random source.
std::int64_t tirerPlace();

// The designated manifest of `servi` from its bytes `octets`: their size and
// SHA-256 must be those `servi` names, and the manifest valid, of the same
// game and channel, and of the version named, above the served one. Refused
// with `ErrManifesteRefuse` (`ErrAutreJeu` for another game's, `ErrAutreCanal`
// for another channel's). Its freshness is
// the served manifest's; a "deploiement" of its own is dropped.
Resultat<Manifeste> controlerManifesteDesigne(const Manifeste& servi, std::string_view octets);

}  // namespace kavri::maj
