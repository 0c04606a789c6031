#pragma once
// Reader of zip archives (PKWARE .ZIP), read through their central directory:
// Zip64 end records and extra fields, stored and deflated entries, the CRC-32
// checked when an entry ends. Archives come from outside: every offset, size
// and count is checked against the file, and a damaged archive gives an error,
// never a crash, a hang or an allocation beyond what the file itself holds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

// The error of an entry whose headers or data are damaged (bad CRC-32, more
// or less data than declared, a local header that is not the entry's own,
// an unsupported method), as opposed to an error reading the file. Recognised
// by identity, also when wrapped.
const Erreur& ErrEntreeEndommagee();

// One entry of the central directory.
struct EntreeZip {
    std::string Nom;                   // as the archive spells it, bytes unchanged
    std::int64_t TailleCompressee = 0;  // bytes of data in the archive
    std::int64_t Taille = 0;           // uncompressed size
    std::uint16_t Methode = 0;         // 0 stored, 8 deflated; others are refused when opened
    std::uint16_t Drapeaux = 0;        // general purpose bit flags
    std::uint32_t Crc = 0;             // CRC-32 of the uncompressed content
    std::int64_t OffsetLocal = 0;      // offset of the local header
    bool Dossier = false;              // the name ends with "/"
};

// Streaming reader of one entry. It yields exactly the entry's declared size:
// more data, less data, damaged deflate data or a wrong CRC-32 are errors of
// `lire`. It keeps the archive's file open for as long as it lives.
class LecteurEntreeZip {
public:
    LecteurEntreeZip(LecteurEntreeZip&&) noexcept;
    LecteurEntreeZip& operator=(LecteurEntreeZip&&) noexcept;
    ~LecteurEntreeZip();

    // Up to `taille` bytes of content; 0 once the entry has ended and passed
    // its checks. After an error every further call gives an error.
    Resultat<std::size_t> lire(char* tampon, std::size_t taille);

private:
    friend class ArchiveZip;
    struct Etat;
    explicit LecteurEntreeZip(std::unique_ptr<Etat> etat);
    std::unique_ptr<Etat> etat_;
};

class ArchiveZip {
public:
    // Opens the file and reads its central directory.
    static Resultat<ArchiveZip> ouvrir(const std::string& chemin);

    ArchiveZip(ArchiveZip&&) noexcept = default;
    ArchiveZip& operator=(ArchiveZip&&) noexcept = default;

    // The entries in central-directory order.
    const std::vector<EntreeZip>& Entrees() const { return entrees_; }
    // Checks the entry's local header and opens its content for reading.
    Resultat<LecteurEntreeZip> ouvrirEntree(const EntreeZip& entree) const;
    // Releases the archive's file (readers still open keep it open).
    void fermer();

private:
    ArchiveZip() = default;
    std::shared_ptr<plateforme::Fichier> fichier_;
    std::int64_t tailleFichier_ = 0;
    std::int64_t debutRepertoire_ = 0;  // entry data lies before the central directory
    std::vector<EntreeZip> entrees_;
};

}  // namespace kavri::maj
