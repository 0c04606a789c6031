#pragma once
// The service's Ed25519 keys (RFC 8032, pure Ed25519), through libgcrypt.
//
// The private key file is text: "KAVRI-CLE-PRIVEE-v1:" followed by the
// 32-byte seed in 64 lower-case hexadecimal digits and a line break. The
// public key is shown in the form the launcher integrates:
// "KAVRI-CLE-PUBLIQUE-v1:" followed by 64 lower-case hexadecimal digits.
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::publier {

inline constexpr std::string_view prefixeClePrivee = "KAVRI-CLE-PRIVEE-v1:";
inline constexpr std::string_view prefixeClePublique = "KAVRI-CLE-PUBLIQUE-v1:";

struct PaireCles {
    std::string graine;    // the private key: the 32-byte seed
    std::string publique;  // 32 bytes
};

// A new key pair from libgcrypt's strong random source.
Resultat<PaireCles> genererCles();
// The public key of a 32-byte seed.
Resultat<std::string> clePublique(std::string_view graine);
// The 64-byte signature of `message` by the seed's key; checked against the
// public key before it is returned.
Resultat<std::string> signer(std::string_view graine, std::string_view message);

std::string texteClePublique(std::string_view publique);
std::string texteClePrivee(std::string_view graine);
// The seed that a private key file holds; white space around the text is ignored.
Resultat<std::string> lireTexteClePrivee(std::string_view texte);

// Writes a new private key file readable by its owner only (mode 0600 on
// posix); an existing file is never replaced.
Statut ecrireClePrivee(const std::string& chemin, std::string_view graine);
Resultat<std::string> lireClePrivee(const std::string& chemin);
// The same from a file that only its owner may read or write (chmod 600, as
// `ecrireClePrivee` leaves it); a name that is no file is not repeated, in
// case a key was given in its place.
Resultat<std::string> lireClePriveeProtegee(const std::string& chemin);

}  // namespace kavri::publier
