#pragma once
// The manifests a tree has served, kept by the publisher under
// "manifestes/manifest-v<N>.json" (a channel's under
// "canaux/<canal>/manifestes/"), and what the last of them reference: the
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

// The name, in the tree, under which the history of channel `canal` (empty:
// the default one) keeps the manifest of `version`.
std::string nomHistorique(std::int64_t version, std::string_view canal = {});

// Keeps a copy of the manifest of `version` in the history of its channel.
Statut garderManifeste(const std::string& sortie, std::int64_t version, std::string_view manifeste,
                       std::string_view canal = {});

// The named channels the tree holds files of ("canaux/<canal>/..."), in
// name order; a folder there whose name is not a channel's is not one.
Resultat<std::vector<std::string>> canauxDeLArbre(const std::string& sortie);

struct References {
    std::set<std::string> hashes;   // every "h" of the manifests: files, launcher, package, indexes
    std::set<std::string> chemins;  // every "chemin": the packages' among them
    std::vector<std::int64_t> versions;  // the versions read, newest first
};

// The versions the history of channel `canal` holds, newest first.
Resultat<std::vector<std::int64_t>> versionsHistorique(const std::string& sortie, std::string_view canal = {});

// The references of the `n` newest manifests of each channel's history
// (fewer when it holds fewer), and of the manifest each channel serves now,
// with the designated manifest that one names for a rollout; `versions` are
// the default channel's. Fails when the default channel's
// history holds none: without them every object of an earlier version
// would look unused.
Resultat<References> referencesDesDerniers(const std::string& sortie, int n);

// Adds what one manifest's text references.
Statut ajouterReferences(std::string_view manifeste, References& r);

// Adds what the designated manifest that the served manifest `servi` names
// for a rollout references, read from `stockage`; nothing without one.
Statut ajouterReferencesDesigne(std::string_view servi, Stockage& stockage, References& r);

}  // namespace kavri::publier
