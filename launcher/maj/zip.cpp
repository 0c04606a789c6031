#include "maj/zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "commun/flux_zlib.hpp"
#include "commun/petit_boutiste.hpp"
#include "commun/texte.hpp"
#include "maj/zip_format.hpp"

namespace kavri::maj {

// One instance, built at the first call, serves as the cause that `endommagee` attaches, so
// damaged entries can be told from other failures.
const Erreur& ErrEntreeEndommagee() {
    static const Erreur e("entrée d'archive endommagée");
    return e;
}

namespace {

// An error of the entry's own data or headers, as opposed to one of the disk.
Erreur endommagee(std::string texte) { return Erreur(std::move(texte), ErrEntreeEndommagee()); }

using namespace ::kavri::maj::zip;

// Sizes in bytes of the fixed part of each record, before any name, extra field or comment. They
// are signed so that they combine with file positions, and differences such as `debutRepertoire_ -
// tailleLocal` can go below zero instead of wrapping.
constexpr std::int64_t tailleFin = 22;
constexpr std::int64_t tailleLocalisateur64 = 20;
constexpr std::int64_t tailleFin64 = 56;
constexpr std::int64_t tailleCentral = 46;
constexpr std::int64_t tailleLocal = 30;
// The comment's length is a 16-bit field, hence this bound.
constexpr std::int64_t commentaireMax = 65535;

// One buffer per entry reader and for the central directory.
constexpr std::size_t tailleTampon = 256 * 1024;

// These read 2, 4 and 8 bytes at `p` without a bound of their own: the caller must have checked
// that they are there.
std::uint16_t le16(const unsigned char* p) { return lirePetitBoutiste<std::uint16_t>(p); }
std::uint32_t le32(const unsigned char* p) { return lirePetitBoutiste<std::uint32_t>(p); }
std::uint64_t le64(const unsigned char* p) { return lirePetitBoutiste<std::uint64_t>(p); }

// Upper bound for a 64-bit value read from the archive before it is cast to a signed size.
constexpr std::uint64_t maxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Reads exactly `n` bytes at `position`; the end of the file first is an error.
Statut lireExact(plateforme::Fichier& f, std::int64_t position, unsigned char* tampon, std::size_t n) {
    // One `lireA` may give fewer bytes than asked, so the position and the remainder advance by
    // what came. With `n` at 0 nothing is read and the call succeeds.
    while (n > 0) {
        auto lu = f.lireA(position, reinterpret_cast<char*>(tampon), n);
        if (!lu) return echec(lu.error());
        if (*lu == 0) return echec("fin de fichier inattendue");
        tampon += *lu;
        n -= *lu;
        position += static_cast<std::int64_t>(*lu);
    }
    return {};
}

// The values of a Zip64 extended information field (0x0001) that replace
// the 32-bit ones set to 0xFFFFFFFF, in the field's fixed order. Without the
// field the 32-bit values stand; a field too short for what it must hold is
// an error.
Statut appliquerZip64(const unsigned char* extra, std::size_t longueur, std::uint64_t* taille,
                      std::uint64_t* tailleCompressee, std::uint64_t* offset) {
    // `i` never passes `longueur`, which keeps the unsigned `longueur - i` from wrapping: 4 is
    // added after checking that 4 bytes remain, and `n` after checking that it fits.
    std::size_t i = 0;
    while (longueur - i >= 4) {
        std::uint16_t id = le16(extra + i);
        std::size_t n = le16(extra + i + 2);
        i += 4;
        if (n > longueur - i) break;  // a malformed trailing field: nothing more to read
        if (id == 0x0001) {
            const unsigned char* p = extra + i;
            std::size_t reste = n;
            for (std::uint64_t* v : {taille, tailleCompressee, offset}) {
                // A value that is not 0xFFFFFFFF has no place in the field, so `p` must not move
                // for it. With `taille` and `offset` at 0xFFFFFFFF and a compressed size of 1000,
                // the first 8 bytes go to `taille` and the next 8 to `offset`; a field of 8 bytes
                // would then be too short.
                if (v == nullptr || *v != 0xFFFFFFFFu) continue;
                if (reste < 8) return echec("champ Zip64 trop court");
                *v = le64(p);
                p += 8;
                reste -= 8;
            }
            // The first 0x0001 field settles the matter; later fields are not looked at.
            return {};
        }
        i += n;
    }
    return {};
}

// Sequential reading of the central directory through one fixed buffer.
class Flux {
public:
    // Covers the file from `debut` up to `fin`, excluded. It keeps a reference to `f`, which must
    // outlive it and stay in place.
    Flux(plateforme::Fichier& f, std::int64_t debut, std::int64_t fin)
        : fichier_(f), position_(debut), fin_(fin), tampon_(tailleTampon) {}

    // The next `n` bytes (n ≤ the buffer's size), contiguous, or an error when
    // the directory ends first.
    Resultat<const unsigned char*> prendre(std::size_t n) {
        // The unread bytes are those from `debut_` to `disponible_`. When they are too few, they
        // move to the front and the rest of the buffer is refilled: with 10 left and 46 asked, up
        // to 262,134 more are read behind them. This move is why a pointer returned earlier is no
        // longer valid after the next call.
        if (disponible_ - debut_ < n) {
            std::memmove(tampon_.data(), tampon_.data() + debut_, disponible_ - debut_);
            disponible_ -= debut_;
            debut_ = 0;
            std::int64_t reste = fin_ - position_;
            // Limited both by the free room and by what remains of the directory, so bytes beyond
            // `fin_` are never read.
            std::size_t voulu = std::min<std::size_t>(tampon_.size() - disponible_, static_cast<std::size_t>(std::min<std::int64_t>(reste, static_cast<std::int64_t>(tampon_.size()))));
            if (disponible_ + voulu < n) return echec("répertoire central tronqué");
            if (auto r = lireExact(fichier_, position_, tampon_.data() + disponible_, voulu); !r) return echec(r.error());
            position_ += static_cast<std::int64_t>(voulu);
            disponible_ += voulu;
        }
        const unsigned char* p = tampon_.data() + debut_;
        debut_ += n;
        return p;
    }

private:
    plateforme::Fichier& fichier_;
    std::int64_t position_, fin_;
    std::vector<unsigned char> tampon_;
    std::size_t debut_ = 0, disponible_ = 0;
};

}  // namespace

// --- Entry reader ---------------------------------------------------------

struct LecteurEntreeZip::Etat {
    std::shared_ptr<plateforme::Fichier> fichier;
    std::int64_t position = 0;  // next compressed byte to read
    std::int64_t reste = 0;     // compressed bytes not read yet
    std::int64_t attendu = 0;   // declared uncompressed size
    std::int64_t produit = 0;
    std::uint32_t crcAttendu = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool deflate = false;
    bool fini = false;
    std::optional<Erreur> erreur;
    std::optional<FluxInflate> z;  // deflated entries only
    std::vector<unsigned char> tampon;

    // Keeps a copy of the error, which `lire` returns again at each later call: reading does not
    // resume after a failure.
    Resultat<std::size_t> echouer(Erreur e) {
        erreur = e;
        return echec(std::move(e));
    }

    void compter(const char* donnees, std::size_t n) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(donnees), static_cast<uInt>(n));
        produit += static_cast<std::int64_t>(n);
    }

    // The 0 returned here means a verified end. An empty entry also comes through here, and its
    // CRC-32 must be 0, the value `crc` starts from.
    Resultat<std::size_t> terminer() {
        if (produit != attendu)
            return echouer(endommagee(fmt("entrée plus courte que sa taille déclarée (%d/%d octets)", produit, attendu)));
        if (static_cast<std::uint32_t>(crc) != crcAttendu) return echouer(endommagee("CRC-32 incorrect, données endommagées"));
        fini = true;
        return std::size_t{0};
    }

    // Copies straight into the caller's buffer. If reads come back full, an entry of 300,000 bytes
    // read by 262,144 gives 262,144, then 37,856, then 0 once `terminer` has checked it.
    Resultat<std::size_t> lireStocke(char* sortie, std::size_t taille) {
        if (produit == attendu) return terminer();
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(attendu - produit, static_cast<std::int64_t>(taille)));
        auto lu = fichier->lireA(position, sortie, n);
        if (!lu) return echouer(lu.error());
        if (*lu == 0) return echouer(endommagee("données de l'entrée tronquées"));
        position += static_cast<std::int64_t>(*lu);
        reste -= static_cast<std::int64_t>(*lu);
        compter(sortie, *lu);
        return *lu;
    }

    Resultat<std::size_t> lireDeflate(char* sortie, std::size_t taille) {
        for (;;) {
            if (z->entreeRestante() == 0 && reste > 0) {
                std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(reste, static_cast<std::int64_t>(tampon.size())));
                auto lu = fichier->lireA(position, reinterpret_cast<char*>(tampon.data()), n);
                if (!lu) return echouer(lu.error());
                if (*lu == 0) return echouer(endommagee("données de l'entrée tronquées"));
                position += static_cast<std::int64_t>(*lu);
                reste -= static_cast<std::int64_t>(*lu);
                z->entree(tampon.data(), *lu);
            }
            const std::size_t avant = z->entreeRestante();
            const std::size_t place = std::min<std::size_t>(taille, std::numeric_limits<uInt>::max());
            z->sortie(sortie, place);
            int r = z->inflate();
            std::size_t n = place - z->sortieRestante();
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                const char* msg = z->message() != nullptr ? z->message() : "flux invalide";
                return echouer(endommagee(fmt("données compressées invalides (%s)", msg)));
            }
            if (static_cast<std::int64_t>(n) > attendu - produit)
                return echouer(endommagee("l'entrée dépasse sa taille déclarée"));
            compter(sortie, n);
            if (r == Z_STREAM_END) {
                if (n > 0) {
                    // Report the end at the next call, after the caller took these bytes.
                    reste = 0;
                    z->entree(nullptr, 0);
                    finDeflate = true;
                    return n;
                }
                return terminer();
            }
            if (n > 0) return n;
            if (z->entreeRestante() == avant && reste == 0) return echouer(endommagee("données compressées tronquées"));
        }
    }

    bool finDeflate = false;
};

LecteurEntreeZip::LecteurEntreeZip(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
// Defaulted here, where `Etat` is complete, since destroying it through the pointer needs the full
// type. A moved-from reader has no `Etat`, and `lire` then returns an error.
LecteurEntreeZip::LecteurEntreeZip(LecteurEntreeZip&&) noexcept = default;
LecteurEntreeZip& LecteurEntreeZip::operator=(LecteurEntreeZip&&) noexcept = default;
LecteurEntreeZip::~LecteurEntreeZip() = default;

// Returns the number of bytes written, possibly fewer than `taille`, 0 at the end, or an error.
// The order of the tests matters: a stored error comes before anything else, and `finDeflate`
// leads to the final check without calling `inflate` again on a finished stream.
Resultat<std::size_t> LecteurEntreeZip::lire(char* tampon, std::size_t taille) {
    if (!etat_) return echec("lecteur d'entrée fermé");
    Etat& e = *etat_;
    if (e.erreur) return echec(*e.erreur);
    if (e.fini) return std::size_t{0};
    // This 0 does not mean the end was reached. Without the test, `lireStocke` would take a read
    // of zero bytes for truncated data.
    if (taille == 0) return std::size_t{0};
    if (!e.deflate) return e.lireStocke(tampon, taille);
    if (e.finDeflate) return e.terminer();
    return e.lireDeflate(tampon, taille);
}

// --- Archive ----------------------------------------------------------------

namespace {

// Where the end record (or its Zip64 form) places the central directory.
struct FinRepertoire {
    std::uint64_t nombre = 0;
    std::uint64_t taille = 0;
    std::uint64_t offset = 0;
    std::int64_t limite = 0;  // the central directory ends before this
};

// `tailleFichier` must be at least 22, which `ouvrir` checks first; the search below then starts
// at an index of 0 or more.
Resultat<FinRepertoire> lireFin(plateforme::Fichier& f, std::int64_t tailleFichier) {
    // The end record is in the last 22 + 65,535 bytes: its comment is at most
    // that long. The nearest signature from the end whose comment fits wins.
    const std::int64_t queue = std::min<std::int64_t>(tailleFichier, tailleFin + commentaireMax);
    std::vector<unsigned char> fin(static_cast<std::size_t>(queue));
    const std::int64_t debutQueue = tailleFichier - queue;
    if (auto r = lireExact(f, debutQueue, fin.data(), fin.size()); !r) return echec(r.error());
    std::int64_t positionFin = -1;
    // For a file of 1,000,000 bytes, `queue` is 65,557 and `debutQueue` 934,443. An end record
    // without a comment is found at once, at `i` = 65,535, which is position 999,978.
    for (std::int64_t i = queue - tailleFin; i >= 0; --i) {
        const unsigned char* p = fin.data() + i;
        if (le32(p) == sigFin && i + tailleFin + le16(p + 20) <= queue) {
            positionFin = debutQueue + i;
            break;
        }
    }
    if (positionFin < 0) return echec("fin du répertoire central introuvable (pas une archive zip ?)");
    const unsigned char* pf = fin.data() + (positionFin - debutQueue);
    // Without Zip64, the directory must end no later than the end record itself.
    FinRepertoire r{le16(pf + 10), le32(pf + 12), le32(pf + 16), positionFin};

    // A Zip64 locator just before the end record points to the Zip64 end
    // record, whose values replace the 16- and 32-bit ones.
    if (positionFin >= tailleLocalisateur64) {
        unsigned char loc[tailleLocalisateur64];
        if (auto l = lireExact(f, positionFin - tailleLocalisateur64, loc, sizeof loc); !l) return echec(l.error());
        if (le32(loc) == sigLocalisateur64) {
            std::uint64_t position64 = le64(loc + 8);
            // The Zip64 record must fit whole before the locator: with the end record at 1000, it
            // starts at 924 at the latest. A negative bound is refused first, as the cast to
            // unsigned would turn it into a huge one.
            const std::int64_t maxPosition = positionFin - tailleLocalisateur64 - tailleFin64;
            if (maxPosition < 0 || position64 > static_cast<std::uint64_t>(maxPosition))
                return echec("fin Zip64 du répertoire central hors du fichier");
            unsigned char f64[tailleFin64];
            if (auto l = lireExact(f, static_cast<std::int64_t>(position64), f64, sizeof f64); !l)
                return echec(l.error());
            if (le32(f64) != sigFin64) return echec("fin Zip64 du répertoire central introuvable");
            // All the values are replaced, not just those at their maximum, and the limit moves
            // back to the start of the Zip64 record.
            r = FinRepertoire{le64(f64 + 32), le64(f64 + 40), le64(f64 + 48), static_cast<std::int64_t>(position64)};
        }
    }
    // Written as a subtraction because `offset + taille` could overflow. Once this passes, both
    // values are within the file's size, and `ouvrir` can cast and add them.
    if (r.offset > static_cast<std::uint64_t>(r.limite) || r.taille > static_cast<std::uint64_t>(r.limite) - r.offset)
        return echec("répertoire central hors du fichier");
    // An entry takes at least 46 bytes, so a directory of 460 bytes holds 10 at most. This bounds
    // the loop in `ouvrir` by the real size of the file.
    if (r.nombre > r.taille / static_cast<std::uint64_t>(tailleCentral))
        return echec(fmt("nombre d'entrées (%d) incohérent avec la taille du répertoire central",
                         static_cast<std::int64_t>(std::min(r.nombre, maxI64))));
    return r;
}

// Entry `i` of the central directory, whose data must lie before `debut`,
// where the directory begins.
Resultat<EntreeZip> lireEntreeCentrale(Flux& flux, std::uint64_t i, std::uint64_t debut) {
    const auto numero = static_cast<std::int64_t>(i);
    auto entete = flux.prendre(tailleCentral);
    if (!entete) return echec(entete.error());
    const unsigned char* p = *entete;
    if (le32(p) != sigCentral) return echec(fmt("entrée %d du répertoire central illisible (signature)", numero));
    // The fixed fields must all be read before the next `prendre`, which may move the buffer under
    // `p`.
    const std::size_t lNom = le16(p + 28), lExtra = le16(p + 30), lCommentaire = le16(p + 32);
    EntreeZip e;
    e.Drapeaux = le16(p + 8);
    e.Methode = le16(p + 10);
    e.Crc = le32(p + 16);
    // Widened to 64 bits so that `appliquerZip64` can replace them in place.
    std::uint64_t compressee = le32(p + 20), decompressee = le32(p + 24), offset = le32(p + 42);
    // At most 3 × 65,535 = 196,605 bytes, which fits in the buffer of 262,144. The comment is
    // taken too, though unused, to bring the stream to the next entry.
    auto suite = flux.prendre(lNom + lExtra + lCommentaire);
    if (!suite) return echec(suite.error());
    e.Nom.assign(reinterpret_cast<const char*>(*suite), lNom);
    if (auto r = appliquerZip64(*suite + lNom, lExtra, &decompressee, &compressee, &offset); !r)
        return echec(erreurf("entrée %d du répertoire central : %w", numero, r.error()));
    // The data of every entry lies between its local header and the
    // central directory.
    if (offset > debut || static_cast<std::uint64_t>(tailleLocal) > debut - offset ||
        compressee > debut - offset - static_cast<std::uint64_t>(tailleLocal) || decompressee > maxI64)
        return echec(fmt("entrée %d du répertoire central : position ou taille hors de l'archive", numero));
    e.TailleCompressee = static_cast<std::int64_t>(compressee);
    e.Taille = static_cast<std::int64_t>(decompressee);
    e.OffsetLocal = static_cast<std::int64_t>(offset);
    e.Dossier = !e.Nom.empty() && e.Nom.back() == '/';
    return e;
}

}  // namespace

Resultat<ArchiveZip> ArchiveZip::ouvrir(const std::string& chemin) {
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!f) return echec(f.error());
    auto taille = f->taille();
    if (!taille) return echec(taille.error());
    const std::int64_t tailleFichier = *taille;
    if (tailleFichier < tailleFin) return echec("fichier trop court pour une archive zip");
    auto fin = lireFin(*f, tailleFichier);
    if (!fin) return echec(fin.error());

    ArchiveZip a;
    a.tailleFichier_ = tailleFichier;
    a.debutRepertoire_ = static_cast<std::int64_t>(fin->offset);
    // The capacity reserved ahead is capped; beyond 65,536 entries the vector grows as they are
    // read.
    a.entrees_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(fin->nombre, 65536)));
    Flux flux(*f, a.debutRepertoire_, a.debutRepertoire_ + static_cast<std::int64_t>(fin->taille));
    for (std::uint64_t i = 0; i < fin->nombre; ++i) {
        auto e = lireEntreeCentrale(flux, i, fin->offset);
        if (!e) return echec(e.error());
        a.entrees_.push_back(std::move(*e));
    }
    // Moved last, because `flux` reads through a reference to `*f` during the loop.
    a.fichier_ = std::make_shared<plateforme::Fichier>(std::move(*f));
    return a;
}

Resultat<LecteurEntreeZip> ArchiveZip::ouvrirEntree(const EntreeZip& e) const {
    if (!fichier_) return echec("archive fermée");
    if (e.Drapeaux & 0x0001) return echec(endommagee("entrée chiffrée, non prise en charge"));
    if (e.Methode != 0 && e.Methode != 8)
        return echec(endommagee(fmt("méthode de compression %d non prise en charge", static_cast<int>(e.Methode))));
    if (e.Methode == 0 && e.TailleCompressee != e.Taille) return echec(endommagee("entrée stockée dont les deux tailles diffèrent"));
    if (e.OffsetLocal < 0 || e.TailleCompressee < 0 || e.OffsetLocal > debutRepertoire_ - tailleLocal)
        return echec(endommagee("en-tête local hors de l'archive"));

    // The local header: its name must be the central one; its own lengths
    // place the data, which must end before the central directory.
    unsigned char l[tailleLocal];
    if (auto r = lireExact(*fichier_, e.OffsetLocal, l, sizeof l); !r) return echec(r.error());
    if (le32(l) != sigLocal) return echec(endommagee("en-tête local introuvable"));
    const std::int64_t lNom = le16(l + 26), lExtra = le16(l + 28);
    const std::int64_t donnees = e.OffsetLocal + tailleLocal + lNom + lExtra;
    if (donnees > debutRepertoire_ || e.TailleCompressee > debutRepertoire_ - donnees)
        return echec(endommagee("données de l'entrée hors de l'archive"));
    if (lNom != static_cast<std::int64_t>(e.Nom.size())) return echec(endommagee("en-tête local différent du répertoire central (nom)"));
    std::vector<unsigned char> nomExtra(static_cast<std::size_t>(lNom + lExtra));
    if (auto r = lireExact(*fichier_, e.OffsetLocal + tailleLocal, nomExtra.data(), nomExtra.size()); !r)
        return echec(r.error());
    if (std::memcmp(nomExtra.data(), e.Nom.data(), e.Nom.size()) != 0)
        return echec(endommagee("en-tête local différent du répertoire central (nom)"));
    if (le16(l + 8) != e.Methode) return echec(endommagee("en-tête local différent du répertoire central (méthode)"));
    // Without a data descriptor (bit 3) the local header carries the sizes
    // and the CRC-32 too, and they must agree with the central directory.
    const std::uint16_t drapeauxLocaux = le16(l + 6);
    if ((drapeauxLocaux & 0x0008) == 0) {
        std::uint64_t compressee = le32(l + 18), decompressee = le32(l + 22);
        if (auto r = appliquerZip64(nomExtra.data() + lNom, static_cast<std::size_t>(lExtra), &decompressee, &compressee,
                                    nullptr);
            !r)
            return echec(endommagee("en-tête local : " + r.error().texte()));
        if (le32(l + 14) != e.Crc || compressee != static_cast<std::uint64_t>(e.TailleCompressee) ||
            decompressee != static_cast<std::uint64_t>(e.Taille))
            return echec(endommagee("en-tête local différent du répertoire central (taille ou CRC-32)"));
    }

    auto etat = std::make_unique<LecteurEntreeZip::Etat>();
    etat->fichier = fichier_;
    etat->position = donnees;
    etat->reste = e.TailleCompressee;
    etat->attendu = e.Taille;
    etat->crcAttendu = e.Crc;
    etat->deflate = e.Methode == 8;
    if (etat->deflate) {
        etat->tampon.resize(tailleTampon);
        auto z = FluxInflate::ouvrir(CadreZlib::brut);
        if (!z) return echec(z.error());
        etat->z.emplace(std::move(*z));
    }
    return LecteurEntreeZip(std::move(etat));
}

// Gives up the archive's share of the file, after which `ouvrirEntree` refuses. Readers already
// open go on, as they hold their own share and copied what they need from the entry. References to
// elements of `entrees_` become invalid.
void ArchiveZip::fermer() {
    fichier_.reset();
    entrees_.clear();
}

}  // namespace kavri::maj
