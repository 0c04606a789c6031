#pragma once
// Reading root documents and walking the chain of a tree as a launcher
// does: from a root it trusts, each "racines/<N+1>.json" in turn, accepted
// when its version follows, its game is the same and a threshold of the
// previous root's keys and of its own signed its exact bytes. An expired
// root is still a link; launchers apply no update while the newest is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "maj/racine.hpp"
#include "publier/racine_ecriture.hpp"
#include "publier/stockage.hpp"

namespace kavri::publier {

struct Maillon {
    std::int64_t version = 0;
    std::optional<maj::Racine> acceptee;
    std::optional<Erreur> refus;  // set when the link is refused: the chain stops there
    // Distinct keys that signed it: of the previous root and of its own,
    // when its document could be read.
    std::optional<std::int64_t> parPrecedente, parElleMeme;
};

struct Chaine {
    std::vector<Maillon> maillons;  // in version order, the refused one last
    maj::Racine derniere;                // the newest accepted root (the initial one without any)
    // Documents of "racines/" that the walk never reached, by name.
    std::vector<std::string> horsChaine;
};

// Walks the roots of `arbre` from `initiale`.
Resultat<Chaine> parcourirRacines(Stockage& arbre, const maj::Racine& initiale);

}  // namespace kavri::publier
