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
    std::int64_t version = 0;
    std::string expire;  // RFC 3339 UTC; empty only in the root built into launchers
    std::string jeu;
    std::vector<std::string> clesRacine;     // 32 bytes each
    std::int64_t seuil = 0;                  // root keys needed to sign the next root
    std::vector<std::string> clesManifeste;  // 32 bytes each
    // A manifest of this version or more is accepted after this root even
    // below the installed version (recovery from a stolen key's version jump).
    std::optional<std::int64_t> plancher;
};

// "racines/<N>.json"
std::string nomRacine(std::int64_t version);
// "racines/<N>.json.sig"
std::string nomSignaturesRacine(std::int64_t version);

// The first rule of a root's own content that `r` breaks, or nothing.
Statut validerRacine(const Racine& r);

// The document: compact JSON, members in the order of the record, "expire"
// and "plancher" only when set.
std::string ecrireRacine(const Racine& r);

// One line of a signatures file.
std::string ligneSignature(std::string_view publique, std::string_view signature);

}  // namespace kavri::publier
