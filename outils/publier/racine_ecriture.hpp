#pragma once
// The root documents of a tree: "racines/<N>.json", the keys that may sign
// manifests and the next root, and "racines/<N>.json.sig" beside it, one line
// per signature: "<public key, 64 hex> <signature, 128 hex>\n", each an
// Ed25519 signature over the exact bytes of the document. Signers on
// separate machines each append their line; their files are then put end to
// end. Launchers walk from the root they hold to the newest one (N+1 signed
// by a threshold of root N's keys and of its own) before they check a manifest.
#include <cstdint>
#include <string>
#include <string_view>

#include "maj/racine.hpp"

namespace kavri::publier {

inline constexpr std::string_view dossierRacines = "racines";
// A root's expiry unless told otherwise: re-signed by the root keys once a year.
inline constexpr std::int64_t expireJoursRacineParDefaut = 365;

// The document: compact JSON, members in the order of the record, "expire"
// (RFC 3339 UTC) and "plancher" only when set, and a line feed.
std::string ecrireRacine(const maj::Racine& r);

// One line of a signatures file.
std::string ligneSignature(std::string_view publique, std::string_view signature);

}  // namespace kavri::publier
