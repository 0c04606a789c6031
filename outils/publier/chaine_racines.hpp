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

// A root document, read with the manifest's rules: one JSON object, keys
// without regard to letter case, unknown keys ignored, integers without
// fraction or exponent; then checked by `validerRacine`.
Resultat<Racine> lireRacine(std::string_view document);

struct SignatureRacine {
    std::string cle;        // 32 bytes
    std::string signature;  // 64 bytes
};
// The lines of a signatures file; blank lines are skipped.
Resultat<std::vector<SignatureRacine>> lireSignaturesRacine(std::string_view texte);

// Root 1 as launchers built with the public key `cle` and the game `jeu`
// make it: that key for roots and manifests, threshold 1, no expiry.
Racine racineIntegree(std::string cle, std::string jeu);

struct RacineAcceptee {
    Racine racine;
    std::int64_t parPrecedente = 0;  // distinct keys of the previous root that signed it
    std::int64_t parElleMeme = 0;    // distinct keys of its own that signed it
};

// Root `document` with its signatures file, accepted after `precedente`,
// or why not.
Resultat<RacineAcceptee> accepterRacineSuivante(const Racine& precedente, std::string_view document,
                                                std::string_view signatures);

struct Maillon {
    std::int64_t version = 0;
    std::optional<RacineAcceptee> acceptee;
    std::optional<Erreur> refus;  // set when the link is refused: the chain stops there
};

struct Chaine {
    std::vector<Maillon> maillons;  // in version order, the refused one last
    Racine derniere;                // the newest accepted root (the initial one without any)
    // Documents of "racines/" that the walk never reached, by name.
    std::vector<std::string> horsChaine;
};

// Walks the roots of `arbre` from `initiale`.
Resultat<Chaine> parcourirRacines(Stockage& arbre, const Racine& initiale);

// True when the RFC 3339 time `expire` is set and not after `maintenant`
// (seconds since 1970).
bool expiree(const std::string& expire, std::int64_t maintenant);

}  // namespace kavri::publier
