#pragma once
// What the steps of a publication share: a game file with the fingerprint
// of its content, reading and hashing it, and the output's temporary files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichier_temporaire.hpp"

namespace kavri::publier {

// The read buffer of each worker.
inline constexpr std::size_t tailleTampon = 1 << 20;

struct Empreinte {
    std::string h;
    std::int64_t t = 0;
    std::uint32_t crc = 0;  // CRC-32, for the package only
};

// One game file.
struct Entree {
    std::string chemin;  // "/"-separated, relative to the game folder
    std::string local;
    Empreinte e;
};

// `nom` under `dossier`.
std::string joindre(std::string_view dossier, std::string_view nom);

// A new file that is to become `nom` in `dossier`: written under a hidden
// temporary name beside it, renamed into place once complete.
Resultat<plateforme::FichierTemporaire> temporairePour(const std::string& dossier, std::string_view nom);

// Reads the whole file, handing each block to `bloc` (which may fail), and
// returns its hash and size.
Resultat<Empreinte> lireEnBlocs(const std::string& local, std::vector<char>& tampon, const maj::BlocLu& bloc);
// Its hash and size, and its CRC-32 `avecCrc`.
Resultat<Empreinte> hacher(const std::string& local, std::vector<char>& tampon, bool avecCrc = false);
// The content read for an object must be the content that was hashed.
Statut memeContenu(const std::string& local, const Empreinte& attendu, const Empreinte& lu);

}  // namespace kavri::publier
