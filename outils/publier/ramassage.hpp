#pragma once
// Garbage collection of a tree or of a bucket: removes the objects
// ("fichiers/...") and packages ("paquet/...") that none of the last N
// manifests of any channel's history in the tree references, provided they are older than
// a grace period, so that a player in the middle of an update or of a resume
// keeps finding what his manifest names. Nothing else is ever removed, nor
// a name that is not one of ours (one with "..", put there by another tool).
// The collection is first computed as a plan; a trial run tells it and
// takes no lock, a real run carries it out under the tree's lock and, on a
// bucket, the bucket's (a bucket whose lock another run holds, a publication
// running or one interrupted, is left alone). On a bucket, what its manifests
// name stays too, and the collection refuses when one of them is not in the
// tree's history.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "publier/historique.hpp"
#include "publier/seau.hpp"
#include "publier/stockage.hpp"

namespace kavri::publier {

struct OptionsRamassage {
    std::string sortie;  // the tree and its history
    int garder = 3;      // the manifests whose objects stay
    std::int64_t graceS = 7 * 24 * 3600;  // objects younger than this stay
    bool essai = false;                    // tells what would go, removes nothing
    std::optional<ReglagesSeau> seau = {};  // collects the bucket instead of the tree
};

struct Retrait {
    std::string nom;  // relative to the tree or the prefix
    std::int64_t taille = 0;
    friend bool operator==(const Retrait&, const Retrait&) = default;
};

// What a collection of one store does, each list in name order.
struct PlanRamassage {
    std::vector<Retrait> gardes;     // referenced
    std::vector<Retrait> jeunes;     // unreferenced but within the grace period
    std::vector<Retrait> retraits;   // to remove
    std::vector<std::string> etrangers;  // not well-formed names: not ours, left alone
};

// The plan for the objects and packages of `stockage`, those that
// `references` name kept, and those dated after `limiteS` (seconds since 1970).
Resultat<PlanRamassage> planifierRamassage(Stockage& stockage, const References& references, std::int64_t limiteS);

struct BilanRamassage {
    std::vector<std::int64_t> versions;  // the versions whose objects were kept
    std::vector<Retrait> retires;        // removed (or, on a trial, to remove)
    std::int64_t jeunesGardes = 0;       // unreferenced but within the grace period
    std::int64_t gardes = 0;             // referenced
    std::vector<std::string> etrangers;  // names left alone, not being ours
};

// `annoncer` gets each removal as it happens (may be empty).
Resultat<BilanRamassage> ramasser(const OptionsRamassage& options,
                                  const std::function<void(const Retrait&)>& annoncer = {});

// True when the object or package `nom` is one that `references` keep.
bool reference(std::string_view nom, const References& references);

}  // namespace kavri::publier
