#pragma once
// Content-defined chunking of large files (gear hash, normalised cuts), the
// same on every build: the publisher cuts a file into chunks, the launcher
// cuts its installed files the same way and finds the chunks it already has
// by their hashes. Chunks are gathered into groups, themselves cut by their
// content, so that a change touches one group and an insertion shifts none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"

namespace kavri::maj {

inline constexpr std::size_t morceauMin = 16 * 1024, morceauMoyen = 64 * 1024, morceauMax = 256 * 1024;
// Files of this size or more are chunked.
inline constexpr std::int64_t tailleMinDecoupe = std::int64_t{8} << 20;

// Length of the chunk that starts at donnees[0]. With fewer than morceauMax
// bytes given, `fin` tells whether the file ends there; when it does not,
// the caller must give at least morceauMax bytes.
std::size_t longueurMorceau(std::span<const std::uint8_t> donnees, bool fin);

using IdMorceau = std::array<std::uint8_t, 16>;  // first 16 bytes of the chunk's SHA-256
IdMorceau idMorceau(std::span<const std::uint8_t> octets);

// A chunk: its length, its stored length (0: stored raw), its hash.
struct Morceau {
    std::uint32_t T = 0;
    std::uint32_t Z = 0;
    IdMorceau E{};
    friend bool operator==(const Morceau&, const Morceau&) = default;
};

// Chunks a local file: the lengths and hashes of its chunks in order (Z = 0).
// Reads in large blocks and hashes the chunks of each block on `taches`
// threads; its memory stays a few MiB whatever the file's size. Observes `ctx`.
Resultat<std::vector<Morceau>> decouperFichier(const Contexte& ctx, const std::string& chemin, int taches);

// The file is read in blocks of this size; one holds at most
// tailleBlocDecoupe / morceauMin + 1 chunks.
inline constexpr std::size_t tailleBlocDecoupe = std::size_t{8} << 20;
// Chunk `dansBloc` of the current block, its bytes, and its record, whose
// length is set and whose other fields the function may fill.
using TraiterMorceau = std::function<Statut(std::size_t dansBloc, std::span<const std::uint8_t> octets, Morceau& m)>;
// A block whose chunks are all treated: the number of its first chunk in
// the file, their count and their bytes.
using BlocTraite = std::function<Statut(std::size_t premier, std::size_t nombre, std::span<const std::uint8_t> octets)>;
// Cuts a local file as decouperFichier does, appending its chunks to
// `morceaux`: `traiter` runs for the chunks of each block on `taches` threads,
// then `bloc` (if set) on the calling thread, block after block in file order.
Statut parcourirMorceaux(const Contexte& ctx, const std::string& chemin, int taches, std::vector<Morceau>& morceaux,
                         const TraiterMorceau& traiter, const BlocTraite& bloc);

// Groups of consecutive chunks, in order, covering them all: a group ends
// after a chunk whose E[0] is 0 once it holds at least groupeMin chunks, or
// at groupeMax chunks.
inline constexpr std::size_t groupeMin = 16, groupeMax = 1024;
std::vector<std::span<const Morceau>> grouper(std::span<const Morceau> morceaux);

// A group's identity, computable from local chunks: the first 16 bytes of the
// SHA-256 over each chunk's length (u32 little-endian) and hash.
IdMorceau cleGroupe(std::span<const Morceau> groupe);

}  // namespace kavri::maj
