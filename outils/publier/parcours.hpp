#pragma once
// Walking a folder of files and every folder under it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri::publier {

struct Parcours {
    std::vector<std::string> fichiers;  // relative to the root, "/"-separated
    std::vector<std::string> vides;     // folders below the start that hold no entry at all
};

// Walks the folder `relatif` of `racine` ("" : the root itself) in listing
// order. `retenu` tells of each entry, by its own name, whether it is kept
// (a folder left out is not entered); empty: every entry.
Resultat<Parcours> parcourirArbre(const std::string& racine, const std::string& relatif,
                                  const std::function<bool(std::string_view nom)>& retenu = {});

}  // namespace kavri::publier
