#pragma once
// Re-signing the manifest a tree serves (of one channel) with a new expiry, for a scheduled
// job: the same manifest with a new "expire" and "date", and its signature.
// No object, index or package is read or written, so players who are up to
// date fetch nothing but the pair.
#include <cstdint>
#include <string>

#include "commun/erreur.hpp"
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

}  // namespace kavri::publier
