#pragma once
// Publishing an output tree to a bucket: what the tree serves, sent so that
// no player ever sees a manifest naming an object that is not there yet.
//
//   1. the lock object ".kavri-verrou", which garbage collection respects;
//   2. every file of the tree but the manifest and its signature (objects,
//      indexes, packages, the launcher's), each unless the bucket already
//      holds one of the same name and size: content-addressed names change
//      with their content;
//   3. the signature, then the manifest, back to back;
//   4. the lock object removed.
//
// Hidden files and the publisher's history ("manifestes/") stay local.
// Objects are stored immutable and cached for a year; the manifest and its
// signature with one short max-age, so that caches drop them together.
// Until step 3 the bucket serves the previous version whole; an interrupted
// run is completed by the next one, which finds the objects already sent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "publier/seau.hpp"

namespace kavri::publier {

inline constexpr std::string_view cacheObjets = "public, max-age=31536000, immutable";

struct OptionsEnvoi {
    std::string sortie;  // the local tree, as a publication left it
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
