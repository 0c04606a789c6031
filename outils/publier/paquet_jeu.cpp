/*
 * Builds the archive entry by entry in a temporary file and moves it into place once it is whole.
 * For each game file publierPaquet calls ecrireEntreePaquet, which opens an entry, fills it
 * through copierDeflate or from the game file itself, and closes it. What the zip writer emits
 * passes through SortiePaquet, which hashes and counts it, so the result's hash and size need no
 * second read. An error in an entry returns before placer, which leaves a package already in place
 * as it was. One read buffer serves the entries in turn.
 */
#include "publier/paquet_jeu.hpp"

#include <zlib.h>

#include <algorithm>

#include "commun/flux_zlib.hpp"
#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/zip_ecriture.hpp"

namespace kavri::publier {

namespace {

// The archive's bytes on their way to its temporary file: gathered into
// large writes, hashed and counted.
class SortiePaquet {
public:
    explicit SortiePaquet(plateforme::FichierTemporaire& fichier) : fichier_(fichier) { tampon_.reserve(tailleTampon); }
    Statut ecrire(std::string_view d) {
        sha_.ajouter(d.data(), d.size());
        taille_ += static_cast<std::int64_t>(d.size());
        // A block that does not fit first pushes out what is waiting, which keeps the bytes in
        // order: with 1 byte waiting, a block of tailleTampon bytes forces the flush here, then
        // goes straight to the file below.
        if (tampon_.size() + d.size() > tailleTampon) {
            if (auto s = vider(); !s) return s;
        }
        if (d.size() >= tailleTampon) return fichier_.ecrire(d);
        tampon_.append(d);
        return {};
    }
    Statut vider() {
        // The buffer is emptied even when the write fails, so an error here must end the package:
        // those bytes are not tried again.
        Statut s = fichier_.ecrire(tampon_);
        tampon_.clear();
        return s;
    }
    // Ends the hash, so it is taken once, after the last ecrire.
    std::string hash() { return sha_.finirHex(); }
    std::int64_t taille() const { return taille_; }

private:
    plateforme::FichierTemporaire& fichier_;
    std::string tampon_;
    maj::Sha256 sha_;
    std::int64_t taille_ = 0;
};

// A gzip object as this tool writes it: a 10-byte header without optional
// fields, one deflate stream, then the content's CRC-32 and size.
constexpr std::int64_t enteteGzip = 10;
constexpr std::int64_t finGzip = 8;

// One read may return less than asked, so this repeats until `taille` bytes or the end of the
// file. A short file is no error here: `lu` tells the caller how much came.
Statut lireExact(plateforme::Fichier& f, char* tampon, std::size_t taille, std::size_t& lu) {
    lu = 0;
    while (lu < taille) {
        auto n = f.lire(tampon + lu, taille - lu);
        if (!n) return echec(n.error());
        if (*n == 0) break;
        lu += *n;
    }
    return {};
}

// Little-endian, as gzip stores its trailer: 78 56 34 12 gives 0x12345678. Each byte is widened
// before its shift, since 0x80 or more shifted by 24 would not fit an int.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Copies the deflate data of the gzip object `f` (`z` bytes, its header
// already read) into the open entry, inflating it on the way: the object
// must give back exactly the content that was hashed.
Statut copierDeflate(EcrivainZip& zip, plateforme::Fichier& f, const std::string& gz, std::int64_t z,
                     const Empreinte& e, std::vector<char>& tampon) {
    auto endommage = [&](std::string_view raison) {
        return echec(fmt("%s : objet gzip endommagé (%s) ; supprimez-le et publiez à nouveau", gz, raison));
    };
    auto inf = FluxInflate::ouvrir(CadreZlib::brut);
    if (!inf) return echec(inf.error());
    char sortie[1 << 16];
    bool finFlux = false;
    uLong crc = crc32(0, nullptr, 0);
    std::int64_t produit = 0;
    // Inflates one block and adds its output to the CRC and the count; the output itself is then
    // dropped. The inflate state carries over from one block to the next.
    auto verifier = [&](const char* p, std::size_t n) -> Statut {
        if (finFlux) return endommage("données après la fin du flux deflate");
        inf->entree(p, n);
        // A full output buffer can mean that more output is pending, so the loop goes on even when
        // the input is used up.
        do {
            inf->sortie(sortie, sizeof sortie);
            int r = inf->inflate();
            if (r == Z_STREAM_END) {
                finFlux = true;
            } else if (r == Z_BUF_ERROR) {
                break;  // everything given is consumed and nothing is pending
            } else if (r != Z_OK) {
                return endommage("flux deflate invalide");
            }
            std::size_t k = sizeof sortie - inf->sortieRestante();
            crc = crc32(crc, reinterpret_cast<const Bytef*>(sortie), static_cast<uInt>(k));
            produit += static_cast<std::int64_t>(k);
            // Tested on each round, so an object that inflates far beyond its content is stopped
            // at most one output buffer past the expected size.
            if (produit > e.t) return endommage("contenu plus long que le fichier");
        } while (!finFlux && (inf->entreeRestante() > 0 || inf->sortieRestante() == 0));
        if (finFlux && inf->entreeRestante() > 0) return endommage("données après la fin du flux deflate");
        return {};
    };

    // An object of 1000 bytes holds 1000 - 10 - 8 = 982 bytes of deflate data.
    const std::int64_t deflate = z - enteteGzip - finGzip;
    std::int64_t reste = deflate;  // deflate bytes still to copy
    unsigned char fin[finGzip];
    std::size_t finLu = 0;
    for (;;) {
        auto n = f.lire(tampon.data(), tampon.size());
        if (!n) return echec(n.error());
        if (*n == 0) break;
        // A block may hold the end of the deflate data and the start of the trailer: with 5
        // deflate bytes left and 13 read, 5 go to the entry and 8 to `fin`.
        std::size_t donnees = static_cast<std::size_t>(std::min<std::int64_t>(reste, static_cast<std::int64_t>(*n)));
        if (donnees > 0) {
            std::string_view d(tampon.data(), donnees);
            if (auto s = verifier(d.data(), d.size()); !s) return s;
            if (auto s = zip.ecrire(d); !s) return s;
            reste -= static_cast<std::int64_t>(donnees);
        }
        std::size_t apres = *n - donnees;
        // Tested before the copy, since `fin` has room for 8 bytes. The trailer may arrive over
        // several reads; `finLu` marks where its next part goes.
        if (finLu + apres > finGzip) return endommage("plus long que sa taille connue");
        std::copy(tampon.data() + donnees, tampon.data() + *n, reinterpret_cast<char*>(fin) + finLu);
        finLu += apres;
    }
    if (reste > 0 || finLu < finGzip) return endommage("tronqué");
    if (!finFlux) return endommage("flux deflate incomplet");
    // `e.crc` must have been computed when the file was hashed, which hacherTout asks for only
    // when a package is made.
    if (produit != e.t || static_cast<std::uint32_t>(crc) != e.crc) return endommage("contenu différent du fichier");
    // The trailer keeps the size modulo 2^32, hence the cast: a content of 5368709120 bytes (5
    // GiB) is recorded as 1073741824.
    if (le32(fin) != e.crc || le32(fin + 4) != static_cast<std::uint32_t>(e.t))
        return endommage("CRC-32 ou taille finale incorrects");
    return {};
}

// One game file into the package: deflated from its gzip object when there
// is one (`z` > 0), stored from the game file otherwise.
Statut ecrireEntreePaquet(EcrivainZip& zip, const std::string& chemin, const std::string& local, const Empreinte& e,
                          const std::string& gz, std::int64_t z, std::vector<char>& tampon) {
    // With 18 bytes or fewer there is no room for deflate data. This also sends z = 0, a raw or
    // chunked object, to the stored form below.
    if (z > enteteGzip + finGzip) {
        auto f = plateforme::Fichier::ouvrir(gz, plateforme::Fichier::Mode::lecture);
        if (!f) return echec(f.error());
        unsigned char entete[enteteGzip];
        std::size_t lu = 0;
        if (auto s = lireExact(*f, reinterpret_cast<char*>(entete), sizeof entete, lu); !s) return s;
        // Another header form (optional fields) is not expected from this
        // tool; such an object is left out of the package's compression.
        if (lu == sizeof entete && entete[0] == 0x1f && entete[1] == 0x8b && entete[2] == 8 && entete[3] == 0) {
            // The CRC and both sizes are given before any data, so the copy has to deliver exactly
            // what is announced here.
            if (auto s = zip.debutEntree(chemin, MethodeZip::deflate, e.crc, e.t, z - enteteGzip - finGzip); !s) return s;
            if (auto s = copierDeflate(zip, *f, gz, z, e, tampon); !s) return s;
            return zip.finEntree();
        }
    }
    if (auto s = zip.debutEntree(chemin, MethodeZip::stockee, e.crc, e.t, e.t); !s) return s;
    std::int64_t copie = 0;
    auto lu = lireEnBlocs(local, tampon, [&](std::string_view b) -> Statut {
        copie += static_cast<std::int64_t>(b.size());
        // Tested before the write, so a file that has grown cannot push the entry past the size
        // given when it was opened.
        if (copie > e.t) return echec(fmt("%s : le fichier a changé pendant la publication", local));
        return zip.ecrire(b);
    });
    if (!lu) return echec(lu.error());
    if (auto s = memeContenu(local, e, *lu); !s) return s;
    return zip.finEntree();
}

}  // namespace

Resultat<PaquetPublie> publierPaquet(const Options& o, const std::vector<Entree>& entrees,
                                     const std::function<std::int64_t(const Entree&)>& z,
                                     const std::function<void(std::int64_t)>& avance) {
    // Version 12 on a channel named "beta" gives paquet/beta/jeu-v12.zip; without a channel,
    // paquet/jeu-v12.zip.
    const std::string nom = fmt("jeu-v%d.zip", o.version);
    // Versions are numbered within a channel: each has its own packages.
    const std::string relatif = o.canal.empty() ? std::string("paquet") : "paquet/" + o.canal;
    const std::string dossier = joindre(o.sortie, relatif);
    if (auto s = plateforme::creerDossiers(dossier); !s) return echec(s.error());
    auto temporaire = temporairePour(dossier, nom);
    if (!temporaire) return echec(temporaire.error());
    SortiePaquet sortie(*temporaire);
    // The lambda refers to `sortie`, which must therefore outlive the writer's last call.
    EcrivainZip zip([&](std::string_view d) { return sortie.ecrire(d); }, o.seuilsZip64);
    std::vector<char> tampon(tailleTampon);
    const auto n = static_cast<std::int64_t>(entrees.size());
    for (std::int64_t i = 0; i < n; ++i) {
        if (avance) avance(i);
        const Entree& e = entrees[static_cast<std::size_t>(i)];
        const std::string gz = joindre(o.sortie, "fichiers/" + e.e.h.substr(0, 2) + "/" + e.e.h + ".gz");
        if (auto s = ecrireEntreePaquet(zip, e.chemin, e.local, e.e, gz, z(e), tampon); !s)
            return echec(erreurf("paquet : %w", s.error()));
    }
    // The order matters: finir may still emit bytes into `sortie`, and vider then sends the last
    // buffered ones to the file. Only after both are the hash, the size and the file complete.
    if (auto s = zip.finir(); !s) return echec(erreurf("paquet : %w", s.error()));
    if (auto s = sortie.vider(); !s) return echec(erreurf("paquet : %w", s.error()));
    if (avance) avance(n);

    PaquetPublie p{relatif + "/" + nom, sortie.hash(), sortie.taille(), true};
    const std::string cible = joindre(dossier, nom);
    // The size is compared first because it costs no read; the file in place is hashed only when
    // the sizes agree. If it cannot be read, the new package simply replaces it.
    if (auto i = plateforme::infoFichier(cible); i && !i->dossier && i->taille == p.t) {
        if (auto present = hacher(cible, tampon); present && present->h == p.h) {
            p.ecrit = false;
            return p;  // the temporary file goes with `temporaire`
        }
    }
    if (auto s = temporaire->placer(cible); !s) return echec(erreurf("paquet : %w", s.error()));
    return p;
}

}  // namespace kavri::publier
