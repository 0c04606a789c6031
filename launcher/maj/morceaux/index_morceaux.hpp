#pragma once
// The index of a chunked file: an ordinary raw object of the server, whose
// hash the signed manifest carries. Little-endian:
//   header (32 bytes): "KVIX", u32 format 1, u64 file size, u32 chunk count,
//     u32 group count, u32 flags (bit 0: the object is stored raw), u32 0;
//   upper level, per group (52 bytes): u32 chunk count, u64 length, u64
//     stored length (the length when raw), 16 bytes cleGroupe, 16 bytes
//     Controle (first 16 bytes of the SHA-256 of the group's lower part);
//   lower level, per chunk (24 bytes), group after group: u32 length,
//     u32 stored length (0 when raw), 16 bytes hash.
// A client reads the header and upper level first, then only the lower parts
// of the groups it does not hold. Every count, length and sum is checked:
// a damaged index gives an error, never a crash or an allocation beyond the
// bytes given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "maj/morceaux/decoupage.hpp"

namespace kavri::maj {

struct GroupeIndex {
    std::uint32_t Morceaux = 0;
    std::uint64_t T = 0, Z = 0;
    IdMorceau Cle{}, Controle{};
    friend bool operator==(const GroupeIndex&, const GroupeIndex&) = default;
};

struct IndexMorceaux {
    std::uint64_t T = 0;
    bool Brut = false;
    std::uint32_t Morceaux = 0;
    std::vector<GroupeIndex> Groupes;
    // Offset in the index object of each group's lower part, and last the
    // object's size: as the header and upper level say.
    std::vector<std::int64_t> Parties;
};

// The whole index object of a file of `tailleFichier` bytes cut into
// `morceaux` (grouped by `grouper`); `brut`: the object is stored raw, and
// the chunks' stored lengths are written as 0.
std::string ecrireIndex(std::span<const Morceau> morceaux, std::uint64_t tailleFichier, bool brut);

// Bytes of the header and upper level of an index of `groupes` groups.
std::int64_t tailleHautIndex(std::size_t groupes);
// The most chunks a file of `tailleFichier` bytes is cut into: every chunk
// but the last holds morceauMin bytes or more.
std::int64_t morceauxMax(std::int64_t tailleFichier);
// The most bytes an index of a file of `tailleFichier` bytes (at most
// octetsMaxManifeste) takes: morceauxMax chunks, and no group is empty.
std::int64_t tailleMaxIndex(std::int64_t tailleFichier);

// Reads the header and upper level from the start of `octets` (more bytes
// may follow); checks the counts, that the lengths add up, and that they
// are lengths the chunker gives: each group's chunks hold morceauMin bytes
// or more, but for the file's last chunk.
Resultat<IndexMorceaux> lireHautIndex(std::string_view octets);

// Offset in the index object of the lower part of group `groupe` (of the
// object's end for the group count).
std::int64_t positionPartie(const IndexMorceaux& index, std::size_t groupe);

// Reads the lower part of `groupe`, exactly its bytes; checks its Controle,
// its key and that its lengths add up to the group's.
Resultat<std::vector<Morceau>> lirePartie(std::string_view octets, const GroupeIndex& groupe);

}  // namespace kavri::maj
