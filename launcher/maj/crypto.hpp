#pragma once
// SHA-256 of bytes and of files, HMAC-SHA256, and pure Ed25519 verification (RFC 8032),
// through libgcrypt.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::maj {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void ajouter(const void* donnees, std::size_t taille);
    // The digest as 64 lower-case hexadecimal digits; the object is then spent.
    std::string finirHex();

private:
    void* etat_;
};

std::string sha256Hex(std::string_view donnees);
// HMAC-SHA256 (RFC 2104) of `message` under `cle`: the 32 raw bytes.
std::string hmacSha256(std::string_view cle, std::string_view message);
// The 32 bytes of the SHA-256 of `donnees`.
std::array<std::uint8_t, 32> sha256Octets(std::span<const std::uint8_t> donnees);

struct Empreinte {
    std::string H;             // SHA-256, 64 lower-case hexadecimal digits
    std::int64_t Octets = 0;  // bytes read
};
// SHA-256 of a file's whole content.
Resultat<Empreinte> HashFichier(const std::string& chemin);
// The same, reading through `tampon` (not empty) and handing each block read
// to `bloc`, whose error stops the reading and is returned.
using BlocLu = std::function<Statut(std::string_view)>;
Resultat<Empreinte> HashFichier(const std::string& chemin, std::span<char> tampon, const BlocLu& bloc);

// True only for a 32-byte key, a 64-byte signature whose S is below the
// group order, and a signature that matches `message`.
bool verifierEd25519(std::string_view cle, std::string_view message, std::string_view signature);

}  // namespace kavri::maj
