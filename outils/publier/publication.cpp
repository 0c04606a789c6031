#include "publier/publication.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "commun/parallele.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/fichier_temporaire.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/cles.hpp"

namespace kavri::publier {

namespace {

constexpr std::size_t tailleTampon = 1 << 20;
// The launcher reads no larger manifest.
constexpr std::size_t tailleMaxManifeste = 67108864;
// zlib's default level: close to the best ratio at several times the speed of 9.
constexpr int niveauGzip = 6;

std::string joindre(std::string_view dossier, std::string_view nom) {
    std::string r(dossier);
    if (!r.empty() && r.back() != '/' && r.back() != '\\') r += '/';
    r += nom;
    return r;
}

// ---------------------------------------------------------------------------
// Where the folders of a publication lie, to keep the key out of the output.

std::filesystem::path versPath(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

// The absolute, normalised, lower-case form of a path, "/"-separated and
// without a final "/" (except for a root). Letter case is ignored so that a
// case-insensitive file system cannot hide one folder inside another.
Resultat<std::string> formeComparable(const std::string& chemin) {
    std::error_code ec;
    std::filesystem::path absolu = std::filesystem::absolute(versPath(chemin), ec);
    if (!ec) absolu = std::filesystem::weakly_canonical(absolu, ec);
    if (ec) return echec(fmt("%s : chemin inutilisable (%s)", chemin, ec.message()));
    std::u8string u = absolu.generic_u8string();
    std::string s(u.begin(), u.end());
    while (s.size() > 1 && s.back() == '/' && s[s.size() - 2] != ':') s.pop_back();
    return minuscules(s);
}

// True when `chemin` is `dossier` or lies inside it (both comparable forms).
bool dedans(const std::string& chemin, const std::string& dossier) {
    if (chemin == dossier) return true;
    if (dossier.empty() || !chemin.starts_with(dossier)) return false;
    return dossier.back() == '/' || chemin[dossier.size()] == '/';
}

// ---------------------------------------------------------------------------
// Every file of the output is written under a hidden temporary name beside
// its final one, and renamed into place once complete.

Resultat<plateforme::FichierTemporaire> temporairePour(const std::string& dossier, std::string_view nom) {
    std::string prefixe = ".";
    prefixe.append(nom).append(".");
    return plateforme::FichierTemporaire::creer(dossier, prefixe, ".tmp");
}

// ---------------------------------------------------------------------------
// Hashing and storing one content.

struct Empreinte {
    std::string h;
    std::int64_t t = 0;
    std::uint32_t crc = 0;  // CRC-32, for the package only
};

// Reads the whole file, handing each block to `bloc` (which may fail), and
// returns its hash and size.
Resultat<Empreinte> lireEnBlocs(const std::string& local, std::vector<char>& tampon, const maj::BlocLu& bloc) {
    auto e = maj::HashFichier(local, tampon, bloc);
    if (!e) return echec(e.error());
    return Empreinte{std::move(e->H), e->Octets};
}

Resultat<Empreinte> hacher(const std::string& local, std::vector<char>& tampon, bool avecCrc = false) {
    uLong crc = crc32(0, nullptr, 0);
    auto e = lireEnBlocs(local, tampon, [&](std::string_view b) -> Statut {
        if (avecCrc) crc = crc32(crc, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size()));
        return {};
    });
    if (e) e->crc = static_cast<std::uint32_t>(crc);
    return e;
}

// The content read for an object must be the content that was hashed.
Statut memeContenu(const std::string& local, const Empreinte& attendu, const Empreinte& lu) {
    if (lu.h != attendu.h || lu.t != attendu.t) return echec(fmt("%s : le fichier a changé pendant la publication", local));
    return {};
}

struct Deflate {
    z_stream z{};
    bool pret = false;
    ~Deflate() {
        if (pret) deflateEnd(&z);
    }
};

// Compresses the file into one gzip member. Returns its size once it is
// stored under `cible`, or nullopt (and stores nothing) when the gzip form
// is not smaller than the content. The output is kept in memory until it
// grows past a block, so small files never touch a temporary file in vain.
Resultat<std::optional<std::int64_t>> ecrireGz(const std::string& local, const Empreinte& attendu,
                                               const std::string& dossier, const std::string& cible,
                                               std::vector<char>& tampon) {
    if (attendu.t <= 20) return std::optional<std::int64_t>();  // a gzip member takes at least 20 bytes
    Deflate d;
    if (deflateInit2(&d.z, niveauGzip, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return echec(std::string("zlib : initialisation impossible"));
    d.pret = true;
    gz_header entete{};
    entete.os = 255;  // "unknown": the same bytes from every build
    deflateSetHeader(&d.z, &entete);

    std::string sortie;
    std::int64_t produit = 0;
    std::optional<plateforme::FichierTemporaire> temporaire;
    bool tropGros = false;
    char bloc[1 << 16];

    auto vider = [&](bool fin) -> Statut {
        if (!fin && sortie.size() < tailleTampon) return {};
        if (!temporaire) {
            auto t = temporairePour(dossier, attendu.h);
            if (!t) return echec(t.error());
            temporaire.emplace(std::move(*t));
        }
        Statut s = temporaire->ecrire(sortie);
        sortie.clear();
        return s;
    };
    auto pousser = [&](const char* donnees, std::size_t taille, int mode) -> Statut {
        d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(donnees));
        d.z.avail_in = static_cast<uInt>(taille);
        int r;
        do {
            d.z.next_out = reinterpret_cast<Bytef*>(bloc);
            d.z.avail_out = sizeof bloc;
            r = deflate(&d.z, mode);
            if (r == Z_STREAM_ERROR) return echec(std::string("zlib : erreur de compression"));
            std::size_t n = sizeof bloc - d.z.avail_out;
            produit += static_cast<std::int64_t>(n);
            if (produit >= attendu.t) {
                tropGros = true;  // it can only grow: the raw form wins
                return {};
            }
            sortie.append(bloc, n);
            if (auto s = vider(false); !s) return s;
        } while (d.z.avail_out == 0 || (mode == Z_FINISH && r != Z_STREAM_END));
        return {};
    };

    auto lu = lireEnBlocs(local, tampon, [&](std::string_view b) -> Statut {
        if (tropGros) return {};
        return pousser(b.data(), b.size(), Z_NO_FLUSH);
    });
    if (!lu) return echec(lu.error());
    if (auto s = memeContenu(local, attendu, *lu); !s) return echec(s.error());
    if (!tropGros) {
        if (auto s = pousser(nullptr, 0, Z_FINISH); !s) return echec(s.error());
    }
    if (tropGros) return std::optional<std::int64_t>();
    if (auto s = vider(true); !s) return echec(s.error());
    if (auto s = temporaire->placer(cible); !s) return echec(s.error());
    return std::optional<std::int64_t>(produit);
}

Statut ecrireBrut(const std::string& local, const Empreinte& attendu, const std::string& dossier,
                  const std::string& cible, std::vector<char>& tampon) {
    auto t = temporairePour(dossier, attendu.h);
    if (!t) return echec(t.error());
    auto lu = lireEnBlocs(local, tampon, [&](std::string_view b) { return t->ecrire(b); });
    if (!lu) return echec(lu.error());
    if (auto s = memeContenu(local, attendu, *lu); !s) return s;
    return t->placer(cible);
}

// An existing gzip object is taken as it is when it starts like a gzip
// member and is smaller than the content; it was renamed into place whole.
bool gzPlausible(const std::string& chemin, std::int64_t taille, std::int64_t t) {
    if (taille < 20 || taille >= t) return false;
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!f) return false;
    unsigned char entete[3];
    std::size_t lu = 0;
    while (lu < sizeof entete) {
        auto n = f->lire(reinterpret_cast<char*>(entete) + lu, sizeof entete - lu);
        if (!n || *n == 0) return false;
        lu += *n;
    }
    return entete[0] == 0x1f && entete[1] == 0x8b && entete[2] == 8;
}

struct Place {
    std::int64_t z = 0;
    bool ecrit = false;
    std::int64_t octetsEcrits = 0;
};

// Makes sure the object of `local` is in the store; reuses one present.
Resultat<Place> placerObjet(const std::string& sortie, const std::string& local, const Empreinte& e,
                            std::vector<char>& tampon) {
    std::string dossier = joindre(sortie, "fichiers/" + e.h.substr(0, 2));
    std::string brut = joindre(dossier, e.h);
    std::string gz = brut + ".gz";
    if (auto i = plateforme::infoFichier(gz); i && !i->dossier && gzPlausible(gz, i->taille, e.t))
        return Place{i->taille, false, 0};
    if (auto i = plateforme::infoFichier(brut); i && !i->dossier && i->taille == e.t) return Place{0, false, 0};

    auto z = ecrireGz(local, e, dossier, gz, tampon);
    if (!z) return echec(z.error());
    if (*z) return Place{**z, true, **z};
    if (auto s = ecrireBrut(local, e, dossier, brut, tampon); !s) return echec(s.error());
    return Place{0, true, e.t};
}

// ---------------------------------------------------------------------------
// Work spread over a few threads, the calling thread among them.

int nombreTaches(int demande) {
    if (demande > 0) return demande;
    unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 16u));
}

// Read buffers for the workers: one lent to each task while it runs, and
// reused by the next, so a folder of many small files costs no allocation
// per file.
class ReserveTampons {
public:
    class Pret {
    public:
        Pret(ReserveTampons& reserve, std::vector<char> tampon) : reserve_(reserve), tampon_(std::move(tampon)) {}
        Pret(const Pret&) = delete;
        Pret& operator=(const Pret&) = delete;
        ~Pret() { reserve_.rendre(std::move(tampon_)); }
        std::vector<char>& operator*() { return tampon_; }

    private:
        ReserveTampons& reserve_;
        std::vector<char> tampon_;
    };

    Pret preter() {
        std::lock_guard verrou(mu_);
        if (libres_.empty()) return Pret(*this, std::vector<char>(tailleTampon));
        std::vector<char> t = std::move(libres_.back());
        libres_.pop_back();
        return Pret(*this, std::move(t));
    }

private:
    void rendre(std::vector<char> tampon) {
        std::lock_guard verrou(mu_);
        libres_.push_back(std::move(tampon));
    }
    std::mutex mu_;
    std::vector<std::vector<char>> libres_;
};

// `travail` for each of the items 0 to `n` - 1 on `taches` workers, each
// task with a read buffer; `avance` gets the count done, one call at a time.
Statut pourChaque(std::size_t n, int taches, const std::function<Statut(std::size_t, std::vector<char>&)>& travail,
                  const std::function<void(std::int64_t)>& avance) {
    ReserveTampons tampons;
    std::mutex mu;  // serialises the reports
    std::int64_t fait = 0;
    if (avance) avance(0);
    return enParallele(Contexte(), static_cast<std::size_t>(taches), n,
                       [&](const Contexte&, std::size_t i) -> Statut {
                           auto tampon = tampons.preter();
                           if (Statut s = travail(i, *tampon); !s) return s;
                           std::lock_guard verrou(mu);
                           ++fait;
                           if (avance) avance(fait);
                           return {};
                       });
}

// ---------------------------------------------------------------------------
// The full-game package.

// The archive's bytes on their way to its temporary file: gathered into
// large writes, hashed and counted.
class SortiePaquet {
public:
    explicit SortiePaquet(plateforme::FichierTemporaire& fichier) : fichier_(fichier) { tampon_.reserve(tailleTampon); }
    Statut ecrire(std::string_view d) {
        sha_.ajouter(d.data(), d.size());
        taille_ += static_cast<std::int64_t>(d.size());
        if (tampon_.size() + d.size() > tailleTampon) {
            if (auto s = vider(); !s) return s;
        }
        if (d.size() >= tailleTampon) return fichier_.ecrire(d);
        tampon_.append(d);
        return {};
    }
    Statut vider() {
        Statut s = fichier_.ecrire(tampon_);
        tampon_.clear();
        return s;
    }
    std::string hash() { return sha_.finirHex(); }
    std::int64_t taille() const { return taille_; }

private:
    plateforme::FichierTemporaire& fichier_;
    std::string tampon_;
    maj::Sha256 sha_;
    std::int64_t taille_ = 0;
};

struct Inflate {
    z_stream z{};
    bool pret = false;
    ~Inflate() {
        if (pret) inflateEnd(&z);
    }
};

// A gzip object as this tool writes it: a 10-byte header without optional
// fields, one deflate stream, then the content's CRC-32 and size.
constexpr std::int64_t enteteGzip = 10;
constexpr std::int64_t finGzip = 8;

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
    Inflate inf;
    if (inflateInit2(&inf.z, -15) != Z_OK) return echec(std::string("zlib : initialisation impossible"));
    inf.pret = true;
    char sortie[1 << 16];
    bool finFlux = false;
    uLong crc = crc32(0, nullptr, 0);
    std::int64_t produit = 0;
    auto verifier = [&](const char* p, std::size_t n) -> Statut {
        if (finFlux) return endommage("données après la fin du flux deflate");
        inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        inf.z.avail_in = static_cast<uInt>(n);
        do {
            inf.z.next_out = reinterpret_cast<Bytef*>(sortie);
            inf.z.avail_out = sizeof sortie;
            int r = inflate(&inf.z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                finFlux = true;
            } else if (r == Z_BUF_ERROR) {
                break;  // everything given is consumed and nothing is pending
            } else if (r != Z_OK) {
                return endommage("flux deflate invalide");
            }
            std::size_t k = sizeof sortie - inf.z.avail_out;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(sortie), static_cast<uInt>(k));
            produit += static_cast<std::int64_t>(k);
            if (produit > e.t) return endommage("contenu plus long que le fichier");
        } while (!finFlux && (inf.z.avail_in > 0 || inf.z.avail_out == 0));
        if (finFlux && inf.z.avail_in > 0) return endommage("données après la fin du flux deflate");
        return {};
    };

    const std::int64_t deflate = z - enteteGzip - finGzip;
    std::int64_t reste = deflate;  // deflate bytes still to copy
    unsigned char fin[finGzip];
    std::size_t finLu = 0;
    for (;;) {
        auto n = f.lire(tampon.data(), tampon.size());
        if (!n) return echec(n.error());
        if (*n == 0) break;
        std::size_t donnees = static_cast<std::size_t>(std::min<std::int64_t>(reste, static_cast<std::int64_t>(*n)));
        if (donnees > 0) {
            std::string_view d(tampon.data(), donnees);
            if (auto s = verifier(d.data(), d.size()); !s) return s;
            if (auto s = zip.ecrire(d); !s) return s;
            reste -= static_cast<std::int64_t>(donnees);
        }
        std::size_t apres = *n - donnees;
        if (finLu + apres > finGzip) return endommage("plus long que sa taille connue");
        std::copy(tampon.data() + donnees, tampon.data() + *n, reinterpret_cast<char*>(fin) + finLu);
        finLu += apres;
    }
    if (reste > 0 || finLu < finGzip) return endommage("tronqué");
    if (!finFlux) return endommage("flux deflate incomplet");
    if (produit != e.t || static_cast<std::uint32_t>(crc) != e.crc) return endommage("contenu différent du fichier");
    if (le32(fin) != e.crc || le32(fin + 4) != static_cast<std::uint32_t>(e.t))
        return endommage("CRC-32 ou taille finale incorrects");
    return {};
}

// One game file into the package: deflated from its gzip object when there
// is one (`z` > 0), stored from the game file otherwise.
Statut ecrireEntreePaquet(EcrivainZip& zip, const std::string& chemin, const std::string& local, const Empreinte& e,
                          const std::string& gz, std::int64_t z, std::vector<char>& tampon) {
    if (z > enteteGzip + finGzip) {
        auto f = plateforme::Fichier::ouvrir(gz, plateforme::Fichier::Mode::lecture);
        if (!f) return echec(f.error());
        unsigned char entete[enteteGzip];
        std::size_t lu = 0;
        if (auto s = lireExact(*f, reinterpret_cast<char*>(entete), sizeof entete, lu); !s) return s;
        // Another header form (optional fields) is not expected from this
        // tool; such an object is left out of the package's compression.
        if (lu == sizeof entete && entete[0] == 0x1f && entete[1] == 0x8b && entete[2] == 8 && entete[3] == 0) {
            if (auto s = zip.debutEntree(chemin, MethodeZip::deflate, e.crc, e.t, z - enteteGzip - finGzip); !s) return s;
            if (auto s = copierDeflate(zip, *f, gz, z, e, tampon); !s) return s;
            return zip.finEntree();
        }
    }
    if (auto s = zip.debutEntree(chemin, MethodeZip::stockee, e.crc, e.t, e.t); !s) return s;
    std::int64_t copie = 0;
    auto lu = lireEnBlocs(local, tampon, [&](std::string_view b) -> Statut {
        copie += static_cast<std::int64_t>(b.size());
        if (copie > e.t) return echec(fmt("%s : le fichier a changé pendant la publication", local));
        return zip.ecrire(b);
    });
    if (!lu) return echec(lu.error());
    if (auto s = memeContenu(local, e, *lu); !s) return s;
    return zip.finEntree();
}

// ---------------------------------------------------------------------------
// The game folder.

struct Entree {
    std::string chemin;  // "/"-separated, relative to the game folder
    std::string local;
    Empreinte e;
};

// Gathers every file under `relatif`; folders without any file cannot be
// described by a manifest and are listed in `vides`.
Statut parcourir(const std::string& racine, const std::string& relatif, std::vector<Entree>& entrees,
                 std::vector<std::string>& vides) {
    std::string dossier = relatif.empty() ? racine : joindre(racine, relatif);
    auto liste = plateforme::listerDossier(dossier);
    if (!liste) return echec(liste.error());
    if (liste->empty() && !relatif.empty()) vides.push_back(relatif);
    for (const auto& entree : *liste) {
        std::string chemin = relatif.empty() ? entree.nom : relatif + "/" + entree.nom;
        if (entree.dossier) {
            if (auto s = parcourir(racine, chemin, entrees, vides); !s) return s;
        } else {
            entrees.push_back({chemin, joindre(racine, chemin), {}});
        }
    }
    return {};
}

// Every path must be one that the launcher accepts and can lay out on a
// case-insensitive file system.
Statut controlerChemins(const std::vector<Entree>& entrees) {
    std::unordered_map<std::string, const std::string*> fichiers;
    std::unordered_map<std::string, const std::string*> dossiers;
    for (const auto& e : entrees) {
        if (!utf8Valide(e.chemin)) return echec(fmt("%q : nom de fichier qui n'est pas de l'UTF-8 valide", e.chemin));
        if (auto s = maj::CheminSur(e.chemin); !s) return echec(erreurf("fichier du jeu impubliable : %w", s.error()));
        std::string cle = minuscules(e.chemin);
        auto [it, nouveau] = fichiers.emplace(cle, &e.chemin);
        if (!nouveau)
            return echec(fmt("%s et %s ne diffèrent que par la casse : le launcher n'en accepte qu'un", *it->second, e.chemin));
        for (std::size_t barre = cle.find('/'); barre != std::string::npos; barre = cle.find('/', barre + 1))
            dossiers.emplace(cle.substr(0, barre), &e.chemin);
    }
    for (const auto& [cle, chemin] : fichiers) {
        if (auto d = dossiers.find(cle); d != dossiers.end())
            return echec(fmt("%s est un fichier et %s le place dans un dossier du même nom (à la casse près)", *chemin,
                             *d->second));
    }
    return {};
}

std::string dateMaintenant() {
    using namespace std::chrono;
    auto maintenant = floor<seconds>(system_clock::now());
    auto jour = floor<days>(maintenant);
    year_month_day ymd(jour);
    hh_mm_ss heure(maintenant - jour);
    char texte[32];
    std::snprintf(texte, sizeof texte, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()),
                  static_cast<int>(heure.seconds().count()));
    return texte;
}

Statut ecrireFichierPlace(const std::string& dossier, std::string_view nom, std::string_view contenu) {
    auto t = temporairePour(dossier, nom);
    if (!t) return echec(t.error());
    if (auto s = t->ecrire(contenu); !s) return s;
    return t->placer(joindre(dossier, nom));
}

// Writes the package of `entrees` (in their order) under a temporary name,
// then places it, unless the file in place already holds the same bytes: a
// package that players may be downloading is not touched in vain.
Resultat<PaquetPublie> publierPaquet(const Options& o, const std::vector<Entree>& entrees,
                                     const std::function<std::int64_t(const Entree&)>& z,
                                     const std::function<void(std::int64_t)>& avance) {
    const std::string nom = fmt("jeu-v%d.zip", o.version);
    const std::string dossier = joindre(o.sortie, "paquet");
    if (auto s = plateforme::creerDossiers(dossier); !s) return echec(s.error());
    auto temporaire = temporairePour(dossier, nom);
    if (!temporaire) return echec(temporaire.error());
    SortiePaquet sortie(*temporaire);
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
    if (auto s = zip.finir(); !s) return echec(erreurf("paquet : %w", s.error()));
    if (auto s = sortie.vider(); !s) return echec(erreurf("paquet : %w", s.error()));
    if (avance) avance(n);

    PaquetPublie p{"paquet/" + nom, sortie.hash(), sortie.taille(), true};
    const std::string cible = joindre(dossier, nom);
    if (auto i = plateforme::infoFichier(cible); i && !i->dossier && i->taille == p.t) {
        if (auto present = hacher(cible, tampon); present && present->h == p.h) {
            p.ecrit = false;
            return p;  // the temporary file goes with `temporaire`
        }
    }
    if (auto s = temporaire->placer(cible); !s) return echec(erreurf("paquet : %w", s.error()));
    return p;
}

// ---------------------------------------------------------------------------
// The steps of a publication.

using Rapport = std::function<void(const Avancement&)>;

// Reports of step `etape` as a count of `total` units.
std::function<void(std::int64_t)> rapporteur(const Rapport& avancement, std::string_view etape, std::int64_t total) {
    return [&avancement, etape, total](std::int64_t fait) {
        if (avancement) avancement(Avancement{etape, fait, total});
    };
}

// The command's own values, before anything is read.
Statut controlerOptions(const Options& o) {
    if (o.version <= 0) return echec(fmt("version %d invalide : elle doit être positive", o.version));
    if (auto s = maj::CheminSur(o.exe); !s) return echec(erreurf("exe : %w", s.error()));
    if (!o.dossier.empty()) {
        if (auto s = maj::CheminSur(o.dossier); !s) return echec(erreurf("dossier : %w", s.error()));
    }
    auto infoJeu = plateforme::infoFichier(o.jeu);
    if (!infoJeu) return echec(erreurf("dossier du jeu : %w", infoJeu.error()));
    if (!infoJeu->dossier) return echec(fmt("%s n'est pas un dossier", o.jeu));
    return {};
}

struct CleSignature {
    std::string graine;
    std::string publique;
    std::string hashTexte;  // SHA-256 of the key file, to recognise a copy of it
};

// The private key, which must lie outside the game and the output, as the
// output must lie outside the game.
Resultat<CleSignature> lireCle(const Options& o) {
    auto texte = plateforme::lireFichier(o.cle, 4096);
    if (!texte) return echec(erreurf("clé privée : %w", texte.error()));
    auto graine = lireTexteClePrivee(*texte);
    if (!graine) return echec(erreurf("%s : %w", o.cle, graine.error()));
    auto publique = clePublique(*graine);
    if (!publique) return echec(publique.error());

    auto formeJeu = formeComparable(o.jeu);
    auto formeSortie = formeComparable(o.sortie);
    auto formeCle = formeComparable(o.cle);
    for (auto* f : {&formeJeu, &formeSortie, &formeCle})
        if (!*f) return echec(f->error());
    if (dedans(*formeCle, *formeSortie))
        return echec(fmt("la clé privée %s est dans le dossier de sortie %s : elle serait publiée", o.cle, o.sortie));
    if (dedans(*formeCle, *formeJeu))
        return echec(fmt("la clé privée %s est dans le dossier du jeu %s : elle serait publiée", o.cle, o.jeu));
    if (dedans(*formeSortie, *formeJeu))
        return echec(fmt("le dossier de sortie %s est dans le dossier du jeu %s", o.sortie, o.jeu));
    return CleSignature{std::move(*graine), std::move(*publique), maj::sha256Hex(*texte)};
}

// What a publication holds: the game files in path order, and the launcher.
struct Inventaire {
    std::vector<Entree> entrees;
    std::optional<Entree> launcher;
    std::vector<std::string> vides;   // folders without files
    std::vector<std::string> exclus;  // files of the player's own, left out
};

// Files that each player has his own of in the game folder: the launcher's
// (its settings, language, log, state, temporary folder) and the game's
// settings, which the launcher makes from "Data/Etc/ps-defaut.dat".
bool fichierDuJoueur(const std::string& chemin) {
    std::string cle = minuscules(chemin);
    return maj::fichierDuLauncher(cle) || cle == "data/etc/ps.dat";
}

// Leaves the player's own files out when asked to, and refuses them otherwise:
// published, they would replace every player's own.
Statut trierFichiersDuJoueur(const Options& o, Inventaire& inv) {
    auto premier = std::ranges::find_if(inv.entrees, [](const Entree& e) { return fichierDuJoueur(e.chemin); });
    if (premier == inv.entrees.end()) return {};
    if (!o.exclureFichiersDuJoueur)
        return echec(fmt("%s est un fichier propre à chaque joueur : le publier remplacerait celui de chacun ; "
                         "retirez-le du dossier du jeu ou publiez avec --exclure-fichiers-joueur",
                         premier->chemin));
    for (const auto& e : inv.entrees)
        if (fichierDuJoueur(e.chemin)) inv.exclus.push_back(e.chemin);
    std::erase_if(inv.entrees, [](const Entree& e) { return fichierDuJoueur(e.chemin); });
    return {};
}

Resultat<Inventaire> inventorier(const Options& o) {
    Inventaire inv;
    if (auto s = parcourir(o.jeu, "", inv.entrees, inv.vides); !s) return echec(s.error());
    std::sort(inv.vides.begin(), inv.vides.end());
    std::sort(inv.entrees.begin(), inv.entrees.end(),
              [](const Entree& a, const Entree& b) { return a.chemin < b.chemin; });
    if (auto s = trierFichiersDuJoueur(o, inv); !s) return echec(s.error());
    if (auto s = controlerChemins(inv.entrees); !s) return echec(s.error());
    const std::string exeMinuscule = minuscules(o.exe);
    if (std::none_of(inv.entrees.begin(), inv.entrees.end(),
                     [&](const Entree& e) { return minuscules(e.chemin) == exeMinuscule; }))
        return echec(fmt("exe : %s n'est pas dans le dossier du jeu", o.exe));

    if (!o.launcher.empty()) {
        auto info = plateforme::infoFichier(o.launcher);
        if (!info) return echec(erreurf("launcher : %w", info.error()));
        if (info->dossier) return echec(fmt("launcher : %s est un dossier", o.launcher));
        inv.launcher = Entree{"", o.launcher, {}};
    }
    return inv;
}

// Hashes every file (with its CRC-32 when a package is made), then refuses
// a copy of the key file under any name.
Statut hacherTout(const Options& o, Inventaire& inv, const CleSignature& cle, int taches, const Rapport& avancement) {
    const std::size_t n = inv.entrees.size() + (inv.launcher ? 1 : 0);
    Statut hache = pourChaque(
        n, taches,
        [&](std::size_t i, std::vector<char>& tampon) -> Statut {
            Entree& e = i < inv.entrees.size() ? inv.entrees[i] : *inv.launcher;
            auto empreinte = hacher(e.local, tampon, o.paquet && i < inv.entrees.size());
            if (!empreinte) return echec(empreinte.error());
            e.e = *empreinte;
            return {};
        },
        rapporteur(avancement, "fichiers hachés", static_cast<std::int64_t>(n)));
    if (!hache) return hache;

    for (const auto& e : inv.entrees)
        if (e.e.h == cle.hashTexte) return echec(fmt("%s est une copie de la clé privée : elle serait publiée", e.local));
    if (inv.launcher && inv.launcher->e.h == cle.hashTexte)
        return echec(fmt("launcher : %s est une copie de la clé privée", inv.launcher->local));
    return {};
}

// The object store: one object per distinct content.
struct Magasin {
    std::vector<const Entree*> objets;
    std::unordered_map<std::string, std::size_t> indice;  // by hash
    std::vector<Place> places;                            // one per object

    std::int64_t z(const Entree& e) const { return places[indice.at(e.e.h)].z; }
};

Resultat<Magasin> stockerObjets(const Options& o, const Inventaire& inv, int taches, const Rapport& avancement) {
    Magasin m;
    auto ajouter = [&](const Entree& e) {
        if (m.indice.emplace(e.e.h, m.objets.size()).second) m.objets.push_back(&e);
    };
    for (const auto& e : inv.entrees) ajouter(e);
    if (inv.launcher) ajouter(*inv.launcher);

    std::set<std::string> prefixes;
    for (const auto* e : m.objets) prefixes.insert(e->e.h.substr(0, 2));
    for (const auto& p : prefixes) {
        if (auto s = plateforme::creerDossiers(joindre(o.sortie, "fichiers/" + p)); !s) return echec(s.error());
    }
    if (auto s = plateforme::creerDossiers(o.sortie); !s) return echec(s.error());

    m.places.resize(m.objets.size());
    Statut place = pourChaque(
        m.objets.size(), taches,
        [&](std::size_t i, std::vector<char>& tampon) -> Statut {
            auto p = placerObjet(o.sortie, m.objets[i]->local, m.objets[i]->e, tampon);
            if (!p) return echec(p.error());
            m.places[i] = *p;
            return {};
        },
        rapporteur(avancement, "objets", static_cast<std::int64_t>(m.objets.size())));
    if (!place) return echec(place.error());
    return m;
}

maj::Manifeste composerManifeste(const Options& o, const Inventaire& inv, const Magasin& magasin,
                                 const std::optional<PaquetPublie>& paquet) {
    maj::Manifeste m;
    m.Format = 1;
    m.Version = o.version;
    m.Date = o.date.empty() ? dateMaintenant() : o.date;
    m.Nom = o.nom;
    m.Libelle = o.libelle;
    m.Lancer = {.Exe = o.exe, .Arguments = o.arguments, .Dossier = o.dossier};
    if (inv.launcher) m.Launcher = maj::Objet{inv.launcher->e.h, inv.launcher->e.t, magasin.z(*inv.launcher)};
    if (paquet) m.Paquet = maj::Paquet{paquet->chemin, o.version, paquet->h, paquet->t};
    m.Fichiers.reserve(inv.entrees.size());
    for (const auto& e : inv.entrees) m.Fichiers.push_back({e.chemin, e.e.h, e.e.t, magasin.z(e), false});
    return m;
}

// The manifest, then its signature: a launcher that fetches both between
// the two renames refuses the pair once and fetches them again.
Statut ecrireManifesteSigne(const Options& o, const maj::Manifeste& m, const CleSignature& cle) {
    const std::string manifeste = maj::ecrireManifeste(m);
    if (manifeste.size() > tailleMaxManifeste)
        return echec(fmt("manifeste de %d octets : le launcher n'en lit pas plus de %d", manifeste.size(),
                         tailleMaxManifeste));
    auto signature = signer(cle.graine, manifeste);
    if (!signature) return echec(signature.error());
    if (auto s = ecrireFichierPlace(o.sortie, "manifest.json", manifeste); !s) return s;
    return ecrireFichierPlace(o.sortie, "manifest.json.sig", encoderBase64(*signature) + "\n");
}

Bilan faireBilan(Inventaire& inv, const Magasin& magasin, const CleSignature& cle, std::optional<PaquetPublie> paquet) {
    Bilan b;
    b.fichiers = static_cast<std::int64_t>(inv.entrees.size());
    for (const auto& e : inv.entrees) b.octets += e.e.t;
    b.objets = static_cast<std::int64_t>(magasin.objets.size());
    for (const auto& p : magasin.places) {
        if (p.ecrit) {
            ++b.objetsEcrits;
            b.octetsEcrits += p.octetsEcrits;
        } else {
            ++b.objetsReutilises;
        }
    }
    b.clePublique = texteClePublique(cle.publique);
    b.dossiersVides = std::move(inv.vides);
    b.fichiersDuJoueurExclus = std::move(inv.exclus);
    b.paquet = std::move(paquet);
    return b;
}

}  // namespace

Resultat<Bilan> publier(const Options& o, const std::function<void(const Avancement&)>& avancement) {
    if (auto s = controlerOptions(o); !s) return echec(s.error());
    auto cle = lireCle(o);
    if (!cle) return echec(cle.error());
    auto inv = inventorier(o);
    if (!inv) return echec(inv.error());

    const int taches = nombreTaches(o.taches);
    if (auto s = hacherTout(o, *inv, *cle, taches, avancement); !s) return echec(s.error());
    auto magasin = stockerObjets(o, *inv, taches, avancement);
    if (!magasin) return echec(magasin.error());

    // The package, in place before the manifest that names it.
    std::optional<PaquetPublie> paquet;
    if (o.paquet) {
        auto z = [&](const Entree& e) { return magasin->z(e); };
        auto p = publierPaquet(o, inv->entrees, z,
                               rapporteur(avancement, "paquet", static_cast<std::int64_t>(inv->entrees.size())));
        if (!p) return echec(p.error());
        paquet = std::move(*p);
    }

    if (auto s = ecrireManifesteSigne(o, composerManifeste(o, *inv, *magasin, paquet), *cle); !s)
        return echec(s.error());
    return faireBilan(*inv, *magasin, *cle, std::move(paquet));
}

}  // namespace kavri::publier
