#pragma once
// The full-game package: every game file under its manifest path, in the
// manifest's order, in one zip archive. A content whose object is stored as
// gzip goes in deflated, its deflate data copied from the object (and
// inflated on the way to check it); any other is stored.
#include <cstdint>
#include <functional>
#include <vector>

#include "commun/erreur.hpp"
#include "publier/contenu.hpp"
#include "publier/publication.hpp"

namespace kavri::publier {

// Writes the package of `entrees` (in their order; `z` gives the gzip size
// of each one's object) under a temporary name, then places it, unless the
// file in place already holds the same bytes: a package that players may be
// downloading is not touched in vain. `avance` gets the entries done.
Resultat<PaquetPublie> publierPaquet(const Options& o, const std::vector<Entree>& entrees,
                                     const std::function<std::int64_t(const Entree&)>& z,
                                     const std::function<void(std::int64_t)>& avance);

}  // namespace kavri::publier
