#pragma once
// Writer of zip archives (PKWARE .ZIP) in one forward pass. The caller knows
// each entry's method, CRC-32 and both sizes before its data, so the local
// header carries them and no data descriptor follows; nothing is ever
// rewritten, and the output may be any stream.
//
// Names are UTF-8 (general-purpose flag bit 11). Every entry carries the
// same fixed date, 1980-01-01 00:00: the archive's bytes depend on names and
// contents only. Zip64 records and extra fields (0x0001) are written exactly
// where a size, an offset or the entry count does not fit its classic field,
// and nowhere else.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri::publier {

// The values from which a field takes its Zip64 form. The defaults are the
// format's limits; smaller ones make the Zip64 records appear in a small
// archive, for the tests of the readers.
struct SeuilsZip64 {
    std::uint64_t octets = 0xFFFFFFFF;  // sizes and offsets (32-bit fields)
    std::uint64_t entrees = 0xFFFF;     // the entry count (16-bit fields)
};

enum class MethodeZip : std::uint16_t { stockee = 0, deflate = 8 };

class EcrivainZip {
public:
    // Receives the archive's bytes in order; its first error ends the archive.
    using Sortie = std::function<Statut(std::string_view)>;

    explicit EcrivainZip(Sortie sortie, SeuilsZip64 seuils = {});

    // Starts an entry of `taille` bytes whose `compressee` bytes of data
    // (raw deflate for `deflate`, the content itself for `stockee`) follow
    // through `ecrire`.
    Statut debutEntree(std::string_view nom, MethodeZip methode, std::uint32_t crc, std::int64_t taille,
                       std::int64_t compressee);
    Statut ecrire(std::string_view donnees);
    // Refuses an entry that did not receive exactly its announced data.
    Statut finEntree();
    // The central directory and the end records; the archive is complete.
    Statut finir();

    // Bytes written so far.
    std::uint64_t position() const { return position_; }

private:
    struct Central {
        std::string nom;
        MethodeZip methode;
        std::uint32_t crc;
        std::uint64_t taille, compressee, offset;
    };
    Statut emettre(std::string_view octets);
    // Appends the central directory record of `entree` to `octets`.
    void ajouterCentral(std::string& octets, const Central& entree) const;
    // Appends the end records (Zip64 ones where a field overflows) to `octets`.
    void ajouterFin(std::string& octets, std::uint64_t debutRepertoire, std::uint64_t tailleRepertoire) const;

    Sortie sortie_;
    SeuilsZip64 seuils_;
    std::vector<Central> entrees_;
    std::uint64_t position_ = 0;
    std::uint64_t resteEntree_ = 0;
    bool entreeOuverte_ = false;
    bool fini_ = false;
    bool enErreur_ = false;
};

}  // namespace kavri::publier
