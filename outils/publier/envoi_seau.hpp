#pragma once
// Publishing an output tree to a bucket: what the tree serves, sent so that
// no player ever sees a manifest naming an object that is not there yet.
//
//   1. the bucket's lock (see VerrouSeau), then the version it serves: a
//      lower one, or the same with another content, is refused;
//   2. every object the manifest names (game files, indexes, the launcher,
//      the package; under a rollout, also the designated manifest and what
//      it names), each unless the bucket's listing shows it with the
//      same size and MD5; then the listing again, and what is missing or
//      altered sent again;
//   3. the roots of "racines/" that the bucket lacks or holds with other
//      signatures, by version, each signatures file before its document
//      (a root document the bucket serves with other bytes is refused
//      before anything is sent);
//   4. the signature, then the manifest, back to back, read back and
//      checked with the key (a channel's pair at its own path);
//   5. the manifest kept in its channel's history, the lock removed.
//
// Nothing else of the tree is sent: not the history, nor any file someone
// left there.
// Objects are stored immutable and cached for a year; the manifest and its
// signature with one short max-age, so that caches drop them together.
// Until step 4 the bucket serves the previous version whole; an interrupted
// run is completed by the next one, which finds the objects already sent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "maj/manifeste.hpp"
#include "publier/seau.hpp"

namespace kavri::publier {

inline constexpr std::string_view cacheObjets = "public, max-age=31536000, immutable";

struct OptionsEnvoi {
    std::string sortie;  // the local tree, as a publication left it
    std::string canal;   // the channel whose manifest is sent; empty: the default one
    std::string cle;     // the private key file; the served pair is checked with its public key (empty: not)
    ReglagesSeau seau;
    std::int64_t maxAgeManifeste = 60;  // seconds, for the manifest and its signature
    int taches = 0;                     // parallel uploads; 0: 8
    // Stops, as a crash would, after this many files of steps 2 and 3 have
    // been sent (tests of interrupted publications).
    std::optional<std::int64_t> arretApres;
};

struct BilanEnvoi {
    std::int64_t envoyes = 0;
    std::int64_t octetsEnvoyes = 0;
    std::int64_t dejaPresents = 0;
};

// An object a manifest names, as the bucket stores it.
struct ObjetNomme {
    std::string nom;  // relative to the prefix
    std::int64_t taille = 0;
    friend bool operator==(const ObjetNomme&, const ObjetNomme&) = default;
};
// Every object that `m` names, in name order, once each.
std::vector<ObjetNomme> objetsDuManifeste(const maj::Manifeste& m);
// Every object that the served manifest `servi` and the designated manifest
// `designe` it names for a rollout name, and the designated manifest
// itself, in name order, once each.
std::vector<ObjetNomme> objetsDuDeploiement(const maj::Manifeste& servi, const maj::Manifeste& designe);

// The Cache-Control of the manifest and its signature.
std::string cacheManifeste(std::int64_t maxAge);

// The content type an object of the tree is stored with.
std::string_view typeContenu(std::string_view nom);

// A failure after the signature was sent and before the manifest followed:
// the bucket serves a pair that launchers refuse (they keep the installed
// game) until the same publication is run again. Recognised by identity.
const Erreur& ErrPaireIncoherente();

// `annoncer` gets one line per step (may be empty).
Resultat<BilanEnvoi> envoyerAuSeau(const OptionsEnvoi& options,
                                   const std::function<void(std::string_view)>& annoncer = {});

}  // namespace kavri::publier
