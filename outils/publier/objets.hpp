#pragma once
// The object store of the output: one file per distinct content, named by
// its SHA-256, gzipped when that form is smaller.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "publier/contenu.hpp"

namespace kavri::publier {

// Where a content's object stands.
struct Place {
    std::int64_t z = 0;  // size of its gzip form; 0: stored raw
    bool ecrit = false;  // false: an object already present was reused
    std::int64_t octetsEcrits = 0;
};

// Makes sure the object of `local` (hashed as `e`) is in the store under
// `sortie`; reuses one present.
Resultat<Place> placerObjet(const std::string& sortie, const std::string& local, const Empreinte& e,
                            std::vector<char>& tampon);

// The object of `e` already in the store under `sortie`, if there is one.
std::optional<Place> objetPresent(const std::string& sortie, const Empreinte& e);

// Stores `local` raw as `cible` through a temporary file in `dossier`,
// checking that it still holds the content hashed as `attendu`.
Statut ecrireBrut(const std::string& local, const Empreinte& attendu, const std::string& dossier,
                  const std::string& cible, std::vector<char>& tampon);

// `octets` as one gzip member, in the same form as every other object.
Resultat<std::string> membreGzip(std::span<const std::uint8_t> octets);

}  // namespace kavri::publier
