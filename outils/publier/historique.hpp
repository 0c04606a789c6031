#pragma once
// The manifests a tree has served, kept by the publisher under
// "manifestes/manifest-v<N>.json", and what the last of them reference: the
// objects a player on one of those versions may still fetch.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "publier/stockage.hpp"

namespace kavri::publier {

inline constexpr std::string_view dossierHistorique = "manifestes";

// The name, in the tree, under which the history keeps the manifest of `version`.
std::string nomHistorique(std::int64_t version);

// Keeps a copy of the manifest of `version` in the tree's history.
Statut garderManifeste(const std::string& sortie, std::int64_t version, std::string_view manifeste);

struct References {
    std::set<std::string> hashes;   // every "h" of the manifests: files, launcher, package, indexes
    std::set<std::string> chemins;  // every "chemin": the packages' among them
    std::vector<std::int64_t> versions;  // the versions read, newest first
};

// The versions the history holds, in no particular order.
Resultat<std::vector<std::int64_t>> versionsHistorique(const std::string& sortie);

// The references of the `n` newest manifests of the history (fewer when it
// holds fewer), and of the manifest the tree serves now, with the designated
// manifest that one names for a rollout. Fails when the
// history holds none: without them every object of an earlier version
// would look unused.
Resultat<References> referencesDesDerniers(const std::string& sortie, int n);

// Adds what one manifest's text references.
Statut ajouterReferences(std::string_view manifeste, References& r);

// Adds what the designated manifest that the served manifest `servi` names
// for a rollout references, read from `stockage`; nothing without one.
Statut ajouterReferencesDesigne(std::string_view servi, Stockage& stockage, References& r);

}  // namespace kavri::publier
