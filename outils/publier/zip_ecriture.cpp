/*
 * Writes each entry's header and data straight to the output and keeps a record of it in memory,
 * from which `finir` builds the central directory and the end records. The calls must follow the
 * order `debutEntree`, `ecrire` any number of times, `finEntree`, then `finir` once; flags and a
 * count of the bytes still due enforce it. All output passes through `emettre`, whose position
 * supplies the offsets and which refuses everything after a first failure.
 */
#include "publier/zip_ecriture.hpp"

#include "commun/texte.hpp"
#include "maj/zip_format.hpp"

namespace kavri::publier {

namespace {

using namespace ::kavri::maj::zip;

constexpr std::uint16_t drapeauUtf8 = 0x0800;
// Made by a Unix system, format 6.3: the external attributes hold a mode.
constexpr std::uint16_t versionAuteur = (3 << 8) | 63;
constexpr std::uint16_t versionClassique = 20;  // deflate
constexpr std::uint16_t versionZip64 = 45;
// The mode sits in the upper 16 bits, where readers look for it when the author is a Unix system.
constexpr std::uint32_t attributsFichier = 0100644u << 16;  // a regular file, rw-r--r--
// 1980-01-01 00:00:00, the first date MS-DOS can tell.
constexpr std::uint16_t heureDos = 0;
// Years since 1980, month and day, packed from bit 9, bit 5 and bit 0: the value is 33.
constexpr std::uint16_t dateDos = (0 << 9) | (1 << 5) | 1;

// In a classic field these values mean "see the Zip64 field", so they cannot stand for a real
// size, offset or count.
constexpr std::uint32_t max32 = 0xFFFFFFFF;
constexpr std::uint16_t max16 = 0xFFFF;

// Bytes are taken by shifts, lowest first, so the result does not depend on the machine's byte
// order.
void le16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void le32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void le64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A Zip64 extended information field holding `valeurs` in order.
std::string extraZip64(std::initializer_list<std::uint64_t> valeurs) {
    std::string e;
    le16(e, 0x0001);
    le16(e, static_cast<std::uint16_t>(8 * valeurs.size()));
    for (auto v : valeurs) le64(e, v);
    return e;
}

}  // namespace

EcrivainZip::EcrivainZip(Sortie sortie, SeuilsZip64 seuils) : sortie_(std::move(sortie)), seuils_(seuils) {
    // A threshold above the field's own limit would write values the field cannot hold.
    if (seuils_.octets > max32) seuils_.octets = max32;
    if (seuils_.entrees > max16) seuils_.entrees = max16;
}

Statut EcrivainZip::emettre(std::string_view octets) {
    if (enErreur_) return echec(std::string("archive zip abandonnée après une erreur d'écriture"));
    if (octets.empty()) return {};
    // The output may have taken part of the bytes, so `position_` can no longer be relied on after
    // an error. The flag makes later calls fail instead of writing wrong offsets.
    if (Statut s = sortie_(octets); !s) {
        enErreur_ = true;
        return s;
    }
    position_ += octets.size();
    return {};
}

Statut EcrivainZip::debutEntree(std::string_view nom, MethodeZip methode, std::uint32_t crc, std::int64_t taille,
                                std::int64_t compressee) {
    // The checks come before any output, so a refused entry leaves the archive intact and usable.
    // The CRC is written as given, and the caller answers for it.
    if (fini_ || entreeOuverte_) return echec(std::string("archive zip : entrée commencée hors de sa place"));
    if (nom.empty() || nom.size() > max16) return echec(fmt("archive zip : nom d'entrée de %d octets", nom.size()));
    if (taille < 0 || compressee < 0 || (methode == MethodeZip::stockee && compressee != taille))
        return echec(fmt("%s : tailles d'entrée zip incohérentes (%d, %d)", nom, taille, compressee));

    const auto t = static_cast<std::uint64_t>(taille), c = static_cast<std::uint64_t>(compressee);
    // Equality counts too: a size of exactly 0xFFFFFFFF would be read as the marker.
    const bool tailles64 = t >= seuils_.octets || c >= seuils_.octets;
    // The local header has no offset field, so a far offset changes only the version it asks for.
    const bool offset64 = position_ >= seuils_.octets;
    // The offset is read before the header goes out, since the directory must point at the
    // header's first byte.
    Central central{std::string(nom), methode, crc, t, c, position_};

    // The local header gives both sizes in its Zip64 field when either needs it.
    std::string extra = tailles64 ? extraZip64({t, c}) : std::string();
    std::string h;
    // 30 is the length of the fixed part of a local header.
    h.reserve(30 + nom.size() + extra.size());
    le32(h, sigLocal);
    le16(h, tailles64 || offset64 ? versionZip64 : versionClassique);
    le16(h, drapeauUtf8);
    le16(h, static_cast<std::uint16_t>(methode));
    le16(h, heureDos);
    le16(h, dateDos);
    le32(h, crc);
    // Both sizes take the marker together, even if only one overflows, to match the extra field
    // that holds both.
    le32(h, tailles64 ? max32 : static_cast<std::uint32_t>(c));
    le32(h, tailles64 ? max32 : static_cast<std::uint32_t>(t));
    le16(h, static_cast<std::uint16_t>(nom.size()));
    le16(h, static_cast<std::uint16_t>(extra.size()));
    h.append(nom);
    h.append(extra);
    if (Statut s = emettre(h); !s) return s;

    // Recorded only once its header is written, so a failed start leaves no entry in the
    // directory.
    entrees_.push_back(std::move(central));
    resteEntree_ = c;
    entreeOuverte_ = true;
    return {};
}

Statut EcrivainZip::ecrire(std::string_view donnees) {
    if (!entreeOuverte_) return echec(std::string("archive zip : données hors d'une entrée"));
    // Refused before anything is written; the subtraction below therefore cannot go under zero.
    if (donnees.size() > resteEntree_)
        return echec(fmt("%s : plus de données que la taille annoncée", entrees_.back().nom));
    if (Statut s = emettre(donnees); !s) return s;
    resteEntree_ -= donnees.size();
    return {};
}

Statut EcrivainZip::finEntree() {
    if (!entreeOuverte_) return echec(std::string("archive zip : aucune entrée à finir"));
    if (resteEntree_ != 0)
        return echec(fmt("%s : %d octets de données manquent", entrees_.back().nom, static_cast<std::int64_t>(resteEntree_)));
    entreeOuverte_ = false;
    return {};
}

Statut EcrivainZip::finir() {
    if (entreeOuverte_) {
        if (Statut s = finEntree(); !s) return s;
    }
    if (fini_) return echec(std::string("archive zip déjà finie"));
    // Set before the directory is written, so neither a new entry nor a second `finir` can follow,
    // even if the writing fails.
    fini_ = true;

    const std::uint64_t debutRepertoire = position_;
    std::string r;
    for (const auto& e : entrees_) {
        ajouterCentral(r, e);
        // Flushed about every 1 MiB, so the directory of a large archive is not held encoded in
        // memory as a whole.
        if (r.size() >= (1u << 20)) {
            if (Statut s = emettre(r); !s) return s;
            r.clear();
        }
    }
    // The directory must be out before `ajouterFin` runs: that method takes `position_` as the
    // directory's end, both for its size and for the place of the Zip64 record.
    if (Statut s = emettre(r); !s) return s;
    r.clear();
    ajouterFin(r, debutRepertoire, position_ - debutRepertoire);
    return emettre(r);
}

// Unlike the local header, each field is judged alone. If only the offset overflows, the extra
// field is 12 bytes, 4 of header and 8 of offset, and both sizes stay in their classic fields.
void EcrivainZip::ajouterCentral(std::string& octets, const Central& entree) const {
    const bool t64 = entree.taille >= seuils_.octets, c64 = entree.compressee >= seuils_.octets;
    const bool o64 = entree.offset >= seuils_.octets;
    // Only the fields that overflow, in the order the format fixes.
    std::string extra;
    if (t64 || c64 || o64) {
        std::string valeurs;
        if (t64) le64(valeurs, entree.taille);
        if (c64) le64(valeurs, entree.compressee);
        if (o64) le64(valeurs, entree.offset);
        le16(extra, 0x0001);
        le16(extra, static_cast<std::uint16_t>(valeurs.size()));
        extra += valeurs;
    }
    const bool entree64 = t64 || c64 || o64;
    le32(octets, sigCentral);
    le16(octets, versionAuteur);
    le16(octets, entree64 ? versionZip64 : versionClassique);
    le16(octets, drapeauUtf8);
    le16(octets, static_cast<std::uint16_t>(entree.methode));
    le16(octets, heureDos);
    le16(octets, dateDos);
    le32(octets, entree.crc);
    le32(octets, c64 ? max32 : static_cast<std::uint32_t>(entree.compressee));
    le32(octets, t64 ? max32 : static_cast<std::uint32_t>(entree.taille));
    le16(octets, static_cast<std::uint16_t>(entree.nom.size()));
    le16(octets, static_cast<std::uint16_t>(extra.size()));
    le16(octets, 0);  // comment
    le16(octets, 0);  // disk number
    le16(octets, 0);  // internal attributes
    le32(octets, attributsFichier);
    le32(octets, o64 ? max32 : static_cast<std::uint32_t>(entree.offset));
    octets += entree.nom;
    octets += extra;
}

void EcrivainZip::ajouterFin(std::string& octets, std::uint64_t debutRepertoire, std::uint64_t tailleRepertoire) const {
    const std::uint64_t n = entrees_.size();
    // With the default thresholds, 65534 entries still fit the classic field, while 65535 bring in
    // the Zip64 records.
    const bool n64 = n >= seuils_.entrees;
    const bool taille64 = tailleRepertoire >= seuils_.octets;
    const bool debut64 = debutRepertoire >= seuils_.octets;
    if (n64 || taille64 || debut64) {
        // Nothing of these records has been written yet, so this is where the Zip64 end record
        // will start; the locator gives it to readers.
        const std::uint64_t fin64 = position_;
        le32(octets, sigFin64);
        // The record is 56 bytes long; its signature (4) and this field (8) are not counted.
        le64(octets, 44);  // size of the rest of this record
        le16(octets, versionAuteur);
        le16(octets, versionZip64);
        le32(octets, 0);  // this disk
        le32(octets, 0);  // disk of the central directory
        // Written twice: the entries on this disk, then those in all, equal in an archive of one
        // disk.
        le64(octets, n);
        le64(octets, n);
        le64(octets, tailleRepertoire);
        le64(octets, debutRepertoire);
        le32(octets, sigLocalisateur64);
        le32(octets, 0);  // disk of the Zip64 end record
        le64(octets, fin64);
        le32(octets, 1);  // disks in all
    }
    // The classic end record always comes last, since readers look for it from the end of the
    // file. Fields that overflowed hold the marker, which sends them to the Zip64 record.
    le32(octets, sigFin);
    le16(octets, 0);
    le16(octets, 0);
    le16(octets, n64 ? max16 : static_cast<std::uint16_t>(n));
    le16(octets, n64 ? max16 : static_cast<std::uint16_t>(n));
    le32(octets, taille64 ? max32 : static_cast<std::uint32_t>(tailleRepertoire));
    le32(octets, debut64 ? max32 : static_cast<std::uint32_t>(debutRepertoire));
    le16(octets, 0);  // comment
}

}  // namespace kavri::publier
