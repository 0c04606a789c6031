#pragma once
// The object of a large file, cut into chunks: one gzip member per chunk,
// concatenated (what any launcher inflates as one multi-member gzip stream),
// or the file raw when that form is not smaller; and its chunk index, an
// object of its own that the manifest names, which lets a launcher fetch
// only the chunks it lacks.
#include <optional>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "maj/manifeste.hpp"
#include "publier/contenu.hpp"
#include "publier/objets.hpp"

namespace kavri::publier {

struct ObjetDecoupe {
    Place place;                             // its bytes written count the index's
    std::optional<maj::IndexFichier> index;  // none for a gzip object found in place without its index
};

// Makes sure the chunked object of `local` (hashed as `e`) and its index are
// in the store under `sortie`, the chunks compressed on `taches` threads.
// An object already present is reused; so is its index when `precedent`
// (from the manifest in place) names one that matches it. A raw object
// present gets an index made from the file; a gzip one without a matching
// index gets none.
Resultat<ObjetDecoupe> placerObjetDecoupe(const std::string& sortie, const std::string& local, const Empreinte& e,
                                          int taches, std::vector<char>& tampon,
                                          const std::optional<maj::IndexFichier>& precedent);

}  // namespace kavri::publier
