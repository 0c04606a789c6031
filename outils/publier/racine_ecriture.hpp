#pragma once
// The root documents of a tree: "racines/<N>.json", the keys that may sign
// manifests and the next root, and "racines/<N>.json.sig" beside it, one line
// per signature: "<public key, 64 hex> <signature, 128 hex>\n", each an
// Ed25519 signature over the exact bytes of the document. Signers on
// separate machines each append their line; their files are then put end to
// end. Launchers walk from the root they hold to the newest one (N+1 signed
// by a threshold of root N's keys and of its own) before they check a manifest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri::publier {

inline constexpr std::string_view dossierRacines = "racines";
// A root's expiry unless told otherwise: re-signed by the root keys once a year.
inline constexpr std::int64_t expireJoursRacineParDefaut = 365;
// The largest root document a launcher reads.
inline constexpr std::int64_t tailleMaxRacine = 65536;

struct Racine {
    std::int64_t Version = 0;               // "version"
    std::optional<std::int64_t> Expire;     // "expire": seconds since 1970 UTC; none only for the built-in root
    std::string Jeu;                        // "jeu": the game of its manifests, the same along the chain
    std::vector<std::string> ClesRacine;    // "cles_racine": 32 bytes each
    std::int64_t Seuil = 0;                 // "seuil": distinct root keys that must sign the next root
    std::vector<std::string> ClesManifeste; // "cles_manifeste": 32 bytes each, any of which signs a manifest
    // "plancher": a manifest of this version or more is accepted after this
    // root even below the installed version (recovery from a stolen key's
    // version jump).
    std::optional<std::int64_t> Plancher;
};

// "racines/<N>.json"
std::string nomRacine(std::int64_t version);
// "racines/<N>.json.sig"
std::string nomSignaturesRacine(std::int64_t version);

// The first rule of a root's own content that `r` breaks, or nothing.
Statut validerRacine(const Racine& r);

// The document: compact JSON, members in the order of the record, "expire"
// (RFC 3339 UTC) and "plancher" only when set, and a line feed.
std::string ecrireRacine(const Racine& r);

// One line of a signatures file.
std::string ligneSignature(std::string_view publique, std::string_view signature);

}  // namespace kavri::publier
