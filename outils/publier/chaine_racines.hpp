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
#include "publier/racine_ecriture.hpp"
#include "publier/stockage.hpp"

namespace kavri::publier {

// A root document, read with the manifest's rules (one JSON object, keys
// without regard to letter case, unknown keys ignored, a repeated key
// replaces the earlier one, null leaves a value as it is, integers without
// fraction or exponent): of type "racine", with an expiry, and as
// `validerRacine` wants it.
Resultat<Racine> decoderRacine(std::string_view json);

// How many distinct keys of `cles` made a valid signature of `document`
// among the lines of `signatures`. Lines of other keys, malformed lines and
// a key's repeated lines count for nothing.
std::int64_t signataires(std::string_view document, std::string_view signatures,
                         const std::vector<std::string>& cles);

// Root 1 as launchers built with the public key `cle` and the game `jeu`
// make it: that key for roots and manifests, threshold 1, no expiry.
Racine racineIntegree(std::string_view cle, std::string_view jeu);

// `document` and its `signatures` as the root that follows `courante`, or
// why not: version exactly one more, the same game, signed by at least the
// threshold of `courante`'s root keys and of its own.
Resultat<Racine> verifierSuivante(const Racine& courante, std::string_view document, std::string_view signatures);

// Whether `racine` has expired at `maintenant` (seconds since 1970 UTC).
bool expiree(const Racine& racine, std::int64_t maintenant);

struct Maillon {
    std::int64_t version = 0;
    std::optional<Racine> acceptee;
    std::optional<Erreur> refus;  // set when the link is refused: the chain stops there
    // Distinct keys that signed it: of the previous root and of its own,
    // when its document could be read.
    std::optional<std::int64_t> parPrecedente, parElleMeme;
};

struct Chaine {
    std::vector<Maillon> maillons;  // in version order, the refused one last
    Racine derniere;                // the newest accepted root (the initial one without any)
    // Documents of "racines/" that the walk never reached, by name.
    std::vector<std::string> horsChaine;
};

// Walks the roots of `arbre` from `initiale`.
Resultat<Chaine> parcourirRacines(Stockage& arbre, const Racine& initiale);

}  // namespace kavri::publier
