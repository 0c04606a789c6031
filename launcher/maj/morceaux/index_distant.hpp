#pragma once
// The index of a chunked file read from the server with range requests: its
// header and upper level first, each size checked against the others before
// the next request, then the lower parts of chosen groups only, each parsed
// as soon as its bytes are in, so that memory holds one group's part at a
// time whatever the index says. Every failure of the server's bytes wraps
// `ErrContenuRefuse`.
#include <cstddef>
#include <span>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/client.hpp"
#include "maj/manifeste.hpp"
#include "maj/morceaux/index_morceaux.hpp"

namespace kavri::maj {

// The header and upper level of `reference`, the index of `fichier`: the
// manifest's sizes are checked before any request, the bytes against its
// hash, and what they say against `fichier` and the index's size.
// `progres` receives the bytes transferred.
Resultat<IndexMorceaux> lireHautDistant(const Client& client, const Contexte& ctx, const IndexFichier& reference,
                                        const Fichier& fichier, const Progres& progres);

// The lower parts of `groupes` (in increasing order) into `parties`, which
// holds one entry per group of `index`.
Statut lirePartiesDistantes(const Client& client, const Contexte& ctx, const IndexFichier& reference,
                            const IndexMorceaux& index, std::span<const std::size_t> groupes,
                            std::vector<std::vector<Morceau>>& parties, const Progres& progres);

}  // namespace kavri::maj
