#pragma once
// The object store of the output: one file per distinct content, named by
// its SHA-256, gzipped when that form is smaller.
#include <cstdint>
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

}  // namespace kavri::publier
