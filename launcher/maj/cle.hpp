#pragma once
// The Ed25519 public key integrated in the launcher at build time, as the text
// "KAVRI-CLE-PUBLIQUE-v1:" followed by 64 hexadecimal digits, and the game it
// is for: together, the launcher's root of trust 1.
#include <string>
#include <string_view>

namespace kavri::maj {

// The 32 key bytes of a key text, or empty for the all-zero placeholder or
// a text that does not hold exactly 32 hexadecimal bytes after its prefix.
std::string decoderCle(std::string_view texte);

// The integrated key's text, as the build gives it (cle_integree.cpp).
std::string_view texteCleIntegree();

// The integrated key, or empty when the build has none.
std::string CleIntegree();

// The game the launcher is built for (cle_integree.cpp).
std::string_view JeuIntegre();

}  // namespace kavri::maj
