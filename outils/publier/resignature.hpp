#pragma once
// Re-signing the manifest a tree serves (of one channel) with a new expiry, for a scheduled
// job: the same manifest with a new "expire" and "date", and its signature.
// No object, index or package is read or written, so players who are up to
// date fetch nothing but the pair. A rollout the manifest names stays as it is.
#include <cstdint>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "maj/manifeste.hpp"
#include "publier/publication.hpp"

namespace kavri::publier {

struct OptionsResignature {
    std::string sortie;  // the tree a publication wrote
    std::string cle;     // the private key file, owner-only
    std::string canal;   // the channel whose manifest is re-signed; empty: the default one
    std::int64_t expireJours = expireJoursParDefaut;
    // Keeps the new manifest in the history; off when the tree is then sent
    // to a bucket, whose upload keeps it once players can fetch it.
    bool garderHistorique = true;
};

struct BilanResignature {
    std::int64_t version = 0;
    std::string expire;
    std::string clePublique;  // as the launcher integrates it
};

Resultat<BilanResignature> resigner(const OptionsResignature& o);

// The private key of a re-signing command: owner-only, outside the tree it signs for.
struct CleResignature {
    std::string graine;
    std::string publique;
};
Resultat<CleResignature> lireCleResignature(const std::string& cle, const std::string& sortie);

// The manifest the tree `sortie` serves on channel `canal` (empty: the
// default one), refused when it is another channel's or when this tool would
// not write it back byte for byte (a member it does not know would be lost).
Resultat<maj::Manifeste> lireManifesteServi(const std::string& sortie, std::string_view canal = {});

// `m` dated now and expiring in `expireJours` days, signed and written as
// the served pair of `sortie` (and kept in the history with `historique`).
Statut resignerManifeste(const std::string& sortie, maj::Manifeste& m, std::string_view graine,
                         std::int64_t expireJours, bool historique);

}  // namespace kavri::publier
