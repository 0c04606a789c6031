#pragma once
// The root of trust: a signed document that names the keys allowed to sign
// manifests and the keys, with their threshold, that must sign the next
// root. The launcher is built with root 1 (the integrated key alone, no
// expiry); each later root N+1 is published as "racines/<N+1>.json" with its
// signatures in "racines/<N+1>.json.sig", one line per signature:
// "<public key, 64 hex> <signature, 128 hex>", each over the exact bytes of
// the document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri::maj {

struct Racine {
    std::int64_t Version = 0;              // "version": 1 for the integrated root
    std::optional<std::int64_t> Expire;    // "expire": seconds since 1970 UTC; none: never
    std::string Jeu;                       // "jeu": the game the root is for
    std::vector<std::string> ClesRacine;   // "cles_racine": 32-byte keys, each once
    std::int64_t Seuil = 0;                // "seuil": distinct root keys that sign the next root
    std::vector<std::string> ClesManifeste;  // "cles_manifeste": 32-byte keys, any of which signs a manifest
    std::optional<std::int64_t> Plancher;  // "plancher": the lowest manifest version accepted once, whatever is installed
};

// The largest root document, and the largest signature file of one, read.
inline constexpr std::int64_t tailleMaxRacine = 64 * 1024;

// The server path of root `version`'s document; its signatures are at the
// same path followed by ".sig".
std::string cheminRacine(std::int64_t version);

// A root document that cannot be a link of the chain (unreadable, bad
// values, wrong version or game, too few signatures). Recognised by
// identity, also when wrapped.
const Erreur& ErrRacineRefusee();

// The root built into the launcher: `cle` (32 bytes, or empty when the
// build has none) as its only root and manifest key, threshold 1, no expiry.
Racine racineIntegree(std::string_view cle, std::string_view jeu);

// Decodes and checks a root document, read with the manifest's rules
// (letter case of keys ignored, unknown keys ignored, a repeated key
// replaces the earlier one, null leaves a value as it is). A root must be
// of type "racine", version 1 or more, expire, name its game, hold valid
// keys, a threshold between 1 and its distinct root keys, at least one
// manifest key, and a floor of 1 or more when it has one.
Resultat<Racine> decoderRacine(std::string_view json);

// How many distinct keys of `cles` made a valid signature of `document`
// among the lines of `signatures`. Lines of other keys, malformed lines and
// a key's repeated lines count for nothing.
std::int64_t signataires(std::string_view document, std::string_view signatures,
                         const std::vector<std::string>& cles);

// Checks `document` and its `signatures` as the root that follows
// `courante`: version exactly one more, the same game, signed by at least
// the threshold of `courante`'s root keys and of its own. An expired root is
// still a link. Failures wrap `ErrRacineRefusee`.
Resultat<Racine> verifierSuivante(const Racine& courante, std::string_view document, std::string_view signatures);

// A root kept by an earlier run, checked again as far as it can be alone:
// readable, a version above the integrated one, its game, and its own
// threshold of signatures. Failures wrap `ErrRacineRefusee`.
Resultat<Racine> verifierConservee(const Racine& integree, std::string_view document, std::string_view signatures);

// Whether `racine` has expired at `maintenant` (seconds since 1970 UTC).
bool expiree(const Racine& racine, std::int64_t maintenant);

}  // namespace kavri::maj
