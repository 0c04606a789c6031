#pragma once
// Staged rollout, publisher side. A release rolled out is written as a
// designated manifest, "manifestes/<sha256 of its bytes>.json" (content-
// addressed, never replaced, unsigned: the served manifest's hash binds it),
// and the served manifest stays the previous release, re-signed with a
// "deploiement" key that names it for a share of the players. Launchers that
// predate the key stay on the served release until the promotion.
//
//   publier --part P     a new release for P % of the players
//   publier --precharger [--part P]
//                        the same, 0 % by default, and the players outside
//                        the share pre-load it: on its launch day (a raise
//                        of the share, or the promotion) they fetch no object
//   deployer --part P    another share; 0 halts, 100 promotes (the designated
//                        release becomes the served manifest, as a plain
//                        publication would have written it)
//   revenir --version V  a new release, numbered above every one published,
//                        with the content of V from the history
//
// Each works on one channel's served manifest and history (--canal C).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "maj/manifeste.hpp"
#include "publier/publication.hpp"

namespace kavri::publier {

// A share given as a percentage, "5", "12.5" or "0.01": in ten-thousandths
// (0..10000), at most two decimals.
Resultat<std::int64_t> lirePart(std::string_view pourcentage);
// A share in ten-thousandths as a percentage: "5", "12.5", "0.01".
std::string textePart(std::int64_t part);

// Writes `m` as a designated manifest of `sortie` (and in the history with
// `historique`) and returns the key that names it for `part`.
Resultat<maj::Deploiement> ecrireManifesteDesigne(const std::string& sortie, const maj::Manifeste& m,
                                                  std::int64_t part, bool historique);

// Refuses a new rollout over one in progress: players already on the
// release it names, outside the new share, would be told of a lower version.
Statut controlerSansDeploiement(const maj::Manifeste& servi);

struct OptionsDeploiement {
    std::string sortie;
    std::string cle;
    std::string canal;      // the channel whose rollout changes; empty: the default one
    std::int64_t part = 0;  // ten-thousandths; partTotale promotes
    std::int64_t expireJours = expireJoursParDefaut;
    bool garderHistorique = true;  // as for a publication
};

struct BilanDeploiement {
    std::int64_t versionServie = 0;    // after the command
    std::int64_t versionDesignee = 0;  // the release rolled out, promoted or not
    bool promue = false;
    bool prechargement = false;  // the release is pre-loaded outside the share
    std::string clePublique;
};

// Changes the share of the rollout in progress, or promotes it.
Resultat<BilanDeploiement> deployer(const OptionsDeploiement& o);

struct OptionsRetour {
    std::string sortie;
    std::string cle;
    std::string canal;                 // the channel whose history and manifest; empty: the default one
    std::int64_t version = 0;         // the content to come back to, from the history
    std::optional<std::int64_t> part;  // rolled out to this share instead of served to all
    std::int64_t expireJours = expireJoursParDefaut;
    bool garderHistorique = true;
};

struct BilanRetour {
    std::int64_t version = 0;  // the new release's number
    std::string clePublique;
};

Resultat<BilanRetour> revenir(const OptionsRetour& o);

}  // namespace kavri::publier
