// The full-game package of the publishing tool: its zip writer's records,
// read back byte by byte and through the launcher's own zip reader, and the
// package that a publication names in its manifest.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commun/flux_zlib.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/manifeste.hpp"
#include "maj/zip.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/cles.hpp"
#include "publier/ligne.hpp"
#include "publier/publication.hpp"
#include "publier/zip_ecriture.hpp"
#include "support/aleatoire.hpp"

using namespace kavri;
using publier::EcrivainZip;
using publier::MethodeZip;
using publier::SeuilsZip64;

namespace {

using essai::aleatoire;

// Cuts numbered lines, which repeat after 97, to exactly `taille` bytes; 0 gives an empty string.
// The text depends on the size alone, so a second call gives the same bytes and a longer text
// starts with the shorter one: 50001 bytes are the 50000 plus one.
std::string repetitif(std::size_t taille) {
    std::string s;
    for (int i = 0; s.size() < taille; ++i) s += "ligne " + std::to_string(i % 97) + " du jeu\n";
    s.resize(taille);
    return s;
}

// Raw deflate data of `s`, as an entry holds it.
std::string deflateBrut(const std::string& s) {
    // Raw deflate, without a zlib or gzip header, because a zip entry records its CRC-32 and sizes
    // in its own headers.
    auto z = compresser(s, CadreZlib::brut, 6);
    // The message after << is evaluated only when the check fails, so error() is not read on a
    // good result.
    EXPECT_TRUE(z) << z.error().texte();
    return z ? *z : "";
}

// The CRC-32 of the uncompressed content, which is what a zip entry records even when its data is
// deflated. The length goes through zlib's uInt, so a content must stay under 4 GiB.
std::uint32_t crc(const std::string& s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Reads a little-endian integer of `octets` bytes (8 at most) by going from the last byte down to
// the first: 50 4B 05 06 gives 0x06054b50. at() throws on an offset past the end, so a truncated
// archive fails the test instead of reading outside the string.
std::uint64_t lu(const std::string& s, std::size_t i, int octets) {
    std::uint64_t v = 0;
    for (int k = octets - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s.at(i + k));
    return v;
}

// The records of an archive as they are on disk, for checking which fields
// took their Zip64 form.
struct Enregistrements {
    struct Entree {
        std::string nom;
        std::uint16_t version = 0, drapeaux = 0;
        // 0xFFFFFFFF in one of these means that the true value is in `zip64`.
        std::uint32_t compressee = 0, taille = 0, offset = 0;  // the 32-bit fields
        // Holds just the values whose 32-bit field overflowed, in the fixed order uncompressed
        // size, compressed size, offset; an index therefore has no meaning without knowing which
        // fields overflowed.
        std::vector<std::uint64_t> zip64;                       // the central 0x0001 field's values
        std::string extraAutre;                                 // any other extra field
        // The same fields as the local header gives them, kept apart because the two headers may
        // differ: a local header has no offset, and its Zip64 field carries both sizes as soon as
        // one overflows.
        std::uint32_t localCompressee = 0, localTaille = 0;
        std::vector<std::uint64_t> localZip64;
    };
    std::vector<Entree> entrees;
    bool fin64 = false;  // a Zip64 end record and its locator
    // Stay 0 unless `fin64` is set; the classic fields below are kept as read, so a test can see
    // which of them hold the overflow mark.
    std::uint64_t nombre64 = 0, taille64 = 0, debut64 = 0;
    std::uint16_t nombre = 0;
    std::uint32_t tailleRepertoire = 0, debutRepertoire = 0;
};

// Splits an extra area into its fields, each a 2-byte id, a 2-byte length n and n bytes of data.
// Id 1 is the Zip64 field, read as 8-byte values, so its length must be a multiple of 8: a length
// of 16 gives two values. Other fields are appended whole, header included, so that a test can
// require that there are none. Both outputs are added to, not cleared.
void lireExtra(const std::string& extra, std::vector<std::uint64_t>& zip64, std::string& autre) {
    for (std::size_t i = 0; i + 4 <= extra.size();) {
        auto id = lu(extra, i, 2), n = lu(extra, i + 2, 2);
        if (id == 1)
            for (std::size_t k = 0; k < n; k += 8) zip64.push_back(lu(extra, i + 4 + k, 8));
        else
            autre += extra.substr(i, 4 + n);
        // Past the 4-byte header and the data; a Zip64 field with two values takes 20 bytes.
        i += 4 + n;
    }
}

// Walks the archive from its end record (no comment is written).
Enregistrements analyser(const std::string& a) {
    Enregistrements r;
    // An end record without a comment is exactly 22 bytes, so it can be located from the end
    // without a search.
    const std::size_t fin = a.size() - 22;
    EXPECT_EQ(lu(a, fin, 4), 0x06054b50u);
    r.nombre = static_cast<std::uint16_t>(lu(a, fin + 10, 2));
    r.tailleRepertoire = static_cast<std::uint32_t>(lu(a, fin + 12, 4));
    r.debutRepertoire = static_cast<std::uint32_t>(lu(a, fin + 16, 4));
    // The classic values serve for the walk unless a Zip64 end record replaces them below.
    std::uint64_t nombre = r.nombre, debut = r.debutRepertoire;
    // The locator is 20 bytes just before the end record, and the Zip64 end record 56 bytes before
    // that. The size test comes first so that fin - 20 cannot wrap around in a small archive.
    if (fin >= 20 + 56 && lu(a, fin - 20, 4) == 0x07064b50u) {
        r.fin64 = true;
        std::size_t f64 = lu(a, fin - 20 + 8, 8);
        EXPECT_EQ(f64, fin - 20 - 56) << "the Zip64 end record just before its locator";
        EXPECT_EQ(lu(a, f64, 4), 0x06064b50u);
        // The record's own length leaves out its signature and this length field: 56 - 12 = 44.
        EXPECT_EQ(lu(a, f64 + 4, 8), 44u);
        r.nombre64 = lu(a, f64 + 32, 8);
        r.taille64 = lu(a, f64 + 40, 8);
        r.debut64 = lu(a, f64 + 48, 8);
        nombre = r.nombre64;
        debut = r.debut64;
    }
    // The central directory is read by following the lengths in its records; a wrong length makes
    // the next signature check fail.
    std::size_t p = debut;
    for (std::uint64_t k = 0; k < nombre; ++k) {
        EXPECT_EQ(lu(a, p, 4), 0x02014b50u);
        Enregistrements::Entree e;
        e.version = static_cast<std::uint16_t>(lu(a, p + 6, 2));
        e.drapeaux = static_cast<std::uint16_t>(lu(a, p + 8, 2));
        e.compressee = static_cast<std::uint32_t>(lu(a, p + 20, 4));
        e.taille = static_cast<std::uint32_t>(lu(a, p + 24, 4));
        auto ln = lu(a, p + 28, 2), lx = lu(a, p + 30, 2), lc = lu(a, p + 32, 2);
        // When this field is full, the offset comes from the last value of the central Zip64
        // field, since the offset follows the sizes there. That is why the extra area is parsed
        // before the local header is looked up.
        e.offset = static_cast<std::uint32_t>(lu(a, p + 42, 4));
        e.nom = a.substr(p + 46, ln);
        lireExtra(a.substr(p + 46 + ln, lx), e.zip64, e.extraAutre);
        p += 46 + ln + lx + lc;
        // The local header, at the offset the central record gives.
        std::uint64_t offset = e.offset == 0xFFFFFFFF ? e.zip64.back() : e.offset;
        EXPECT_EQ(lu(a, offset, 4), 0x04034b50u);
        e.localCompressee = static_cast<std::uint32_t>(lu(a, offset + 18, 4));
        e.localTaille = static_cast<std::uint32_t>(lu(a, offset + 22, 4));
        auto lln = lu(a, offset + 26, 2), llx = lu(a, offset + 28, 2);
        // Other local extra fields join the central ones in `extraAutre`, so one emptiness check
        // covers both headers.
        lireExtra(a.substr(offset + 30 + lln, llx), e.localZip64, e.extraAutre);
        r.entrees.push_back(std::move(e));
    }
    // The walk must end exactly where the announced directory size says, which catches a record
    // missing from the count or a wrong size.
    EXPECT_EQ(p, debut + (r.fin64 ? r.taille64 : r.tailleRepertoire));
    return r;
}

// Gives a path only; the caller creates the folder and removes it. The random number keeps runs on
// the same machine from sharing a folder.
std::string dossierEssai(const std::string& nom) {
    auto tmp = plateforme::dossierTemporaire();
    EXPECT_TRUE(tmp);
    return *tmp + "/kavri-" + nom + "-" + std::to_string(std::random_device()());
}

// Every entry of an archive, read through the launcher's reader.
struct Lu {
    std::string nom, contenu;
    std::uint16_t methode = 0;
};
// Reads until a read returns 0 bytes, the end of an entry. An entry that cannot be opened is left
// out, so callers check the number of results before comparing by index; one that fails midway is
// kept with the content read so far.
std::vector<Lu> lireAvecLeLanceur(const std::string& chemin) {
    std::vector<Lu> r;
    auto a = maj::ArchiveZip::ouvrir(chemin);
    EXPECT_TRUE(a) << a.error().texte();
    if (!a) return r;
    // A little more than 64 KiB and not a multiple of it, so full reads do not line up with 64 KiB
    // blocks.
    std::vector<char> tampon(70001);
    for (const auto& e : a->Entrees()) {
        Lu l{e.Nom, {}, e.Methode};
        auto lecteur = a->ouvrirEntree(e);
        EXPECT_TRUE(lecteur) << e.Nom << " : " << lecteur.error().texte();
        if (!lecteur) continue;
        for (;;) {
            auto n = lecteur->lire(tampon.data(), tampon.size());
            EXPECT_TRUE(n) << e.Nom << " : " << n.error().texte();
            if (!n || *n == 0) break;
            l.contenu.append(tampon.data(), *n);
        }
        r.push_back(std::move(l));
    }
    return r;
}

// `contenu` is the uncompressed content; ecrireArchive deflates it when `deflate` is set.
struct EntreeEssai {
    std::string nom, contenu;
    bool deflate = false;
};

// Writes the entries into memory with the given thresholds and returns the archive, or the
// writer's first error. The string is declared before the writer because the output function
// appends to it by reference.
Resultat<std::string> ecrireArchive(const std::vector<EntreeEssai>& entrees, SeuilsZip64 seuils) {
    std::string a;
    EcrivainZip zip([&](std::string_view d) -> Statut { a.append(d); return {}; }, seuils);
    for (const auto& e : entrees) {
        // Compressed before the entry is opened: debutEntree wants the CRC-32 and both sizes up
        // front, as the local header goes out before the data and no data descriptor follows it.
        const std::string donnees = e.deflate ? deflateBrut(e.contenu) : e.contenu;
        auto t = static_cast<std::int64_t>(e.contenu.size()), c = static_cast<std::int64_t>(donnees.size());
        if (auto s = zip.debutEntree(e.nom, e.deflate ? MethodeZip::deflate : MethodeZip::stockee, crc(e.contenu), t, c); !s)
            return echec(s.error());
        // In pieces, as a stream gives them.
        for (std::size_t i = 0; i < donnees.size(); i += 1000)
            if (auto s = zip.ecrire(std::string_view(donnees).substr(i, 1000)); !s) return echec(s.error());
        if (auto s = zip.finEntree(); !s) return echec(s.error());
    }
    if (auto s = zip.finir(); !s) return echec(s.error());
    // The writer's own byte count, from which offsets can be taken, must agree with what the
    // output received.
    EXPECT_EQ(zip.position(), a.size());
    return a;
}

}  // namespace

// Which fields take their Zip64 form, with thresholds low enough to reach
// in a small archive (bytes from 1000, entries from 4): exactly those that
// reach a threshold, in the local header (both sizes), the central record
// (only the overflowing values, in order) and the end records.
TEST(PublierPaquet, Zip64SeulementOuUnChampDeborde) {
    // Sizes are in bytes, so the accented letter counts for two. The order matters: the first two
    // entries push the offsets of the last two past 1000.
    const std::vector<EntreeEssai> entrees = {
        {"petit.txt", "court", false},                       // offset 0: nothing
        {"Data/gros.bin", aleatoire(1500, 1), false},        // both sizes
        {"Data/texte.txt", repetitif(5000), true},           // the uncompressed size only, and the offset
        {"Données/é.txt", "é", false},                       // the offset only
    };
    auto ecrit = ecrireArchive(entrees, SeuilsZip64{1000, 4});
    ASSERT_TRUE(ecrit) << ecrit.error().texte();
    auto r = analyser(*ecrit);
    ASSERT_EQ(r.entrees.size(), 4u);
    // Local header, name and content of petit.txt: 44 bytes, under the threshold of 1000.
    const std::uint64_t grosOffset = 30 + 9 + 5;
    // The same sum for gros.bin, whose local header has a 20-byte Zip64 field (4 of header, two
    // sizes of 8): 44 + 30 + 13 + 20 + 1500 = 1607, over the threshold.
    const std::uint64_t texteOffset = grosOffset + 30 + 13 + 20 + 1500;
    const std::uint64_t texteC = deflateBrut(entrees[2].contenu).size();
    ASSERT_LT(texteC, 1000u) << "the case needs a compressed size under the threshold";

    const auto& petit = r.entrees[0];
    EXPECT_TRUE(petit.zip64.empty());
    EXPECT_TRUE(petit.localZip64.empty());
    // Version needed to extract: 20 for a classic entry, 45 as soon as an entry uses Zip64.
    EXPECT_EQ(petit.version, 20);
    EXPECT_EQ(petit.offset, 0u);
    const auto& gros = r.entrees[1];
    EXPECT_EQ(gros.zip64, (std::vector<std::uint64_t>{1500, 1500}));
    EXPECT_EQ(gros.taille, 0xFFFFFFFFu);
    EXPECT_EQ(gros.compressee, 0xFFFFFFFFu);
    EXPECT_EQ(gros.offset, grosOffset) << "below the threshold: classic";
    EXPECT_EQ(gros.localZip64, (std::vector<std::uint64_t>{1500, 1500}));
    EXPECT_EQ(gros.version, 45);
    const auto& texte = r.entrees[2];
    // The compressed size is under the threshold, so the central field skips it and the offset
    // comes right after the uncompressed size.
    EXPECT_EQ(texte.zip64, (std::vector<std::uint64_t>{5000, texteOffset}));
    EXPECT_EQ(texte.taille, 0xFFFFFFFFu);
    EXPECT_EQ(texte.compressee, texteC);
    EXPECT_EQ(texte.localZip64, (std::vector<std::uint64_t>{5000, texteC})) << "a local header gives both sizes";
    EXPECT_EQ(texte.localTaille, 0xFFFFFFFFu);
    EXPECT_EQ(texte.localCompressee, 0xFFFFFFFFu);
    const auto& e = r.entrees[3];
    EXPECT_EQ(e.nom, "Données/é.txt");
    EXPECT_EQ(e.zip64.size(), 1u) << "the offset alone";
    EXPECT_EQ(e.taille, 2u);
    // This entry has a Zip64 field in the central record alone, because its small sizes fit and a
    // local header has no place for an offset.
    EXPECT_TRUE(e.localZip64.empty());
    EXPECT_EQ(e.localTaille, 2u);
    for (const auto& x : r.entrees) {
        EXPECT_EQ(x.drapeaux, 0x0800) << x.nom << ": UTF-8 names, no data descriptor";
        EXPECT_TRUE(x.extraAutre.empty()) << x.nom;
    }
    EXPECT_TRUE(r.fin64);
    // Four entries reach the threshold of 4, so the classic count is filled with ones and the true
    // count is in the Zip64 record.
    EXPECT_EQ(r.nombre, 0xFFFF);
    EXPECT_EQ(r.nombre64, 4u);
    EXPECT_EQ(r.debutRepertoire, 0xFFFFFFFFu);
    EXPECT_EQ(r.tailleRepertoire, r.taille64) << "the directory's size fits: kept classic";
    // The directory comes to 287 bytes: four records of 46, 51 bytes of names and 52 of Zip64
    // fields (20 + 20 + 12).
    EXPECT_LT(r.taille64, 1000u);

    // The same entries with the real limits: no Zip64 anywhere.
    auto classique = ecrireArchive(entrees, SeuilsZip64{});
    ASSERT_TRUE(classique);
    auto c = analyser(*classique);
    EXPECT_FALSE(c.fin64);
    EXPECT_EQ(c.nombre, 4);
    // The signature of the Zip64 end record, searched in the whole archive.
    EXPECT_EQ(classique->find("PK\x06\x06"), std::string::npos);
    for (const auto& x : c.entrees) {
        EXPECT_TRUE(x.zip64.empty() && x.localZip64.empty()) << x.nom;
        EXPECT_EQ(x.version, 20) << x.nom;
    }

    // Both read back through the launcher's reader, CRC-32 checked.
    const std::string dossier = dossierEssai("zip64");
    ASSERT_TRUE(plateforme::creerDossiers(dossier));
    for (const std::string* archive : {&*ecrit, &*classique}) {
        ASSERT_TRUE(plateforme::ecrireFichier(dossier + "/a.zip", *archive));
        auto lus = lireAvecLeLanceur(dossier + "/a.zip");
        ASSERT_EQ(lus.size(), entrees.size());
        for (std::size_t i = 0; i < lus.size(); ++i) {
            EXPECT_EQ(lus[i].nom, entrees[i].nom);
            EXPECT_EQ(lus[i].contenu, entrees[i].contenu) << entrees[i].nom;
            // Zip method numbers: 8 is deflate, 0 is stored.
            EXPECT_EQ(lus[i].methode, entrees[i].deflate ? 8 : 0);
        }
    }
    (void)plateforme::supprimerTout(dossier);
}

// The entry count alone: 0xFFFF entries need the Zip64 end record, one less
// does not.
TEST(PublierPaquet, Zip64PourLeNombreDEntrees) {
    // 0xFFFF is the mark that sends a reader to the Zip64 record, so the classic 16-bit count can
    // state at most 0xFFFE, 65534 entries.
    for (std::uint64_t n : {0xFFFEu, 0xFFFFu}) {
        std::uint64_t taille = 0;
        std::string fin;  // the last bytes written
        EcrivainZip zip([&](std::string_view d) -> Statut {
            taille += d.size();
            fin.append(d);
            // Only the tail is kept, since the archive runs to several megabytes. The three end
            // records take 56 + 20 + 22 = 98 bytes, so 200 hold them all.
            if (fin.size() > 200) fin.erase(0, fin.size() - 200);
            return {};
        });
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::string nom = std::to_string(i);
            // An empty content has CRC-32 0 and both sizes 0, so the entry can be closed without a
            // write.
            ASSERT_TRUE(zip.debutEntree(nom, MethodeZip::stockee, 0, 0, 0));
            ASSERT_TRUE(zip.finEntree());
        }
        ASSERT_TRUE(zip.finir());
        const bool zip64 = fin.find("PK\x06\x06") != std::string::npos;
        EXPECT_EQ(zip64, n == 0xFFFF) << n;
        // The total count is at byte 10 of the 22-byte end record, hence 12 bytes from the end.
        EXPECT_EQ(lu(fin, fin.size() - 12, 2), n == 0xFFFF ? 0xFFFFu : n);
    }
}

// The writer refuses what would make a wrong archive, and stops at the
// first error of its output.
TEST(PublierPaquet, EcrivainRefuseLesIncoherences) {
    std::string a;
    EcrivainZip zip([&](std::string_view d) -> Statut { a.append(d); return {}; });
    // A refused entry leaves the writer usable: after these three, a valid entry still opens.
    EXPECT_FALSE(zip.debutEntree("stocke", MethodeZip::stockee, 0, 5, 4)) << "stored: both sizes are one";
    EXPECT_FALSE(zip.debutEntree("", MethodeZip::stockee, 0, 0, 0));
    EXPECT_FALSE(zip.debutEntree("negatif", MethodeZip::deflate, 0, -1, 2));
    ASSERT_TRUE(zip.debutEntree("a", MethodeZip::stockee, crc("abc"), 3, 3));
    EXPECT_FALSE(zip.debutEntree("b", MethodeZip::stockee, 0, 0, 0)) << "one entry at a time";
    // A refused write must count for nothing. Of the 3 bytes announced, "ab" then leaves one
    // missing, the early finEntree is refused without closing the entry, and "c" completes it.
    EXPECT_FALSE(zip.ecrire("abcd")) << "more than announced";
    ASSERT_TRUE(zip.ecrire("ab"));
    EXPECT_FALSE(zip.finEntree()) << "less than announced";
    ASSERT_TRUE(zip.ecrire("c"));
    ASSERT_TRUE(zip.finEntree());
    ASSERT_TRUE(zip.finir());
    // Once finished, the writer takes neither a second end nor a new entry.
    EXPECT_FALSE(zip.finir());
    EXPECT_FALSE(zip.debutEntree("c", MethodeZip::stockee, 0, 0, 0));

    int appels = 0;
    // An output that fails from its first call. Its error must come back unchanged, and the call
    // count shows that finir() does not try the output again.
    EcrivainZip plein([&](std::string_view) -> Statut {
        ++appels;
        return echec(std::string("disque plein"));
    });
    auto s = plein.debutEntree("a", MethodeZip::stockee, 0, 0, 0);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().texte(), "disque plein");
    EXPECT_FALSE(plein.finir());
    EXPECT_EQ(appels, 1) << "nothing is written after a failed write";
}

namespace {

// A temporary root with the game in "jeu", the publication in "sortie" and a private key beside
// them. Tests write game files with ecrire(), publish with options(), then read the result with
// lire() and manifeste().
class PublierPaquetJeu : public ::testing::Test {
protected:
    void SetUp() override {
        racine_ = dossierEssai("paquet");
        ASSERT_TRUE(plateforme::creerDossiers(racine_ + "/jeu"));
        auto paire = publier::genererCles();
        ASSERT_TRUE(paire);
        cle_ = racine_ + "/cle";
        // The key file is what a publication signs with; the public half stays in memory, for
        // manifeste() to check the signature.
        ASSERT_TRUE(publier::ecrireClePrivee(cle_, paire->graine));
        publique_ = paire->publique;
    }
    // Runs even when SetUp stops at a failed assertion, so a half-made folder is removed too.
    void TearDown() override { (void)plateforme::supprimerTout(racine_); }

    // Creates the parent folders, then writes or replaces the file. A failed ASSERT here leaves
    // this function only; the test body goes on.
    void ecrire(const std::string& relatif, std::string_view contenu) {
        std::string chemin = racine_ + "/jeu/" + relatif;
        ASSERT_TRUE(plateforme::creerDossiers(chemin.substr(0, chemin.rfind('/'))));
        ASSERT_TRUE(plateforme::ecrireFichier(chemin, contenu)) << chemin;
    }
    // Every call gives the same version 7, so publishing twice in a test targets the same package,
    // jeu-v7.zip. A test that needs something else changes its own copy.
    publier::Options options() const {
        publier::Options o;
        o.jeu = racine_ + "/jeu";
        o.sortie = racine_ + "/sortie";
        o.cle = cle_;
        o.version = 7;
        o.exe = "Game.exe";
        o.paquet = true;
        return o;
    }
    // Takes paths relative to the publication. A file that cannot be read, or is over 256 MiB,
    // gives a text that no expected content equals, so the comparison fails instead of the read.
    std::string lire(const std::string& relatif) const {
        auto r = plateforme::lireFichier(racine_ + "/sortie/" + relatif, 1 << 28);
        return r ? *r : "<illisible>";
    }
    Resultat<maj::Manifeste> manifeste() const {
        return maj::Lire(lire("manifest.json"), lire("manifest.json.sig"), publique_);
    }

    std::string racine_, cle_, publique_;
};

}  // namespace

// Every game file in the package under its manifest path, in the manifest's
// order and with its content; compressible contents deflated, the others
// stored; the manifest names the package with its hash and size.
TEST_F(PublierPaquetJeu, ChaqueFichierSousSonCheminEtLeManifesteLeNomme) {
    const std::string incompressible = aleatoire(2500000, 5);  // over two read buffers
    const std::string compressible = repetitif(3000000);
    // In the manifest's order. The 64 and 128 KiB ones end exactly where an
    // inflate output block does.
    const std::vector<std::pair<std::string, std::string>> fichiers = {
        {"Data/Etc/ps-defaut.dat", compressible}, {"Data/blocs/128k.dat", repetitif(131072)},
        {"Data/blocs/64k.dat", repetitif(65536)}, {"Data/copie.bin", incompressible},
        {"Données/été.txt", "é"},               {"Game.exe", incompressible},
        {"petit.txt", "ab"},                    {"vide", ""},
    };
    // The list is in byte order, where capitals come before small letters: "Data/Etc" before
    // "Data/blocs", "Game.exe" before "petit.txt", and "128k" before "64k".
    for (const auto& [c, contenu] : fichiers) ecrire(c, contenu);

    auto b = publier::publier(options());
    ASSERT_TRUE(b) << b.error().texte();
    ASSERT_TRUE(b->paquet);
    EXPECT_EQ(b->paquet->chemin, "paquet/jeu-v7.zip");
    EXPECT_TRUE(b->paquet->ecrit);

    const std::string zip = lire("paquet/jeu-v7.zip");
    auto m = manifeste();
    ASSERT_TRUE(m) << m.error().texte();
    ASSERT_TRUE(m->Paquet);
    EXPECT_EQ(m->Paquet->Chemin, "paquet/jeu-v7.zip");
    EXPECT_EQ(m->Paquet->Version, 7);
    EXPECT_EQ(m->Paquet->H, maj::sha256Hex(zip));
    EXPECT_EQ(m->Paquet->T, static_cast<std::int64_t>(zip.size()));
    EXPECT_EQ(b->paquet->h, m->Paquet->H);
    const std::string json = lire("manifest.json");
    // Checked on the raw text, because decoding would hide the order of the keys: "paquet" stands
    // right between "lancer" and "fichiers".
    EXPECT_NE(json.find(R"("lancer":{"exe":"Game.exe"},"paquet":{"chemin":"paquet/jeu-v7.zip","version":7,"h":")" +
                        m->Paquet->H + R"(","t":)" + std::to_string(zip.size()) + R"(},"fichiers":[)"),
              std::string::npos)
        << json.substr(0, 300);

    auto lus = lireAvecLeLanceur(racine_ + "/sortie/paquet/jeu-v7.zip");
    ASSERT_EQ(lus.size(), fichiers.size());
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        SCOPED_TRACE(fichiers[i].first);
        EXPECT_EQ(lus[i].nom, m->Fichiers[i].C) << "the manifest's order";
        EXPECT_EQ(lus[i].nom, fichiers[i].first);
        // A plain comparison under EXPECT_TRUE, so that a failure does not print megabytes of
        // content.
        EXPECT_TRUE(lus[i].contenu == fichiers[i].second);
        EXPECT_EQ(lus[i].methode, m->Fichiers[i].Z > 0 ? 8 : 0) << "deflated exactly when the object is gzip";
    }
    // Fixed expectations beside the loop, which alone would also pass if nothing had been
    // compressed at all.
    EXPECT_EQ(lus[0].methode, 8);
    EXPECT_EQ(lus[2].methode, 8);
    EXPECT_EQ(lus[5].methode, 0);
    // The incompressible content is in the package twice, under two names, as a zip does not share
    // data between entries. The bound is 5,000,000 + 750,000 bytes, which the repetitive files can
    // meet only when deflated.
    EXPECT_LT(zip.size(), 2 * incompressible.size() + compressible.size() / 4);
    EXPECT_EQ(zip.find("PK\x06\x06"), std::string::npos) << "no Zip64 where nothing needs it";
    auto lister = plateforme::listerDossier(racine_ + "/sortie/paquet");
    ASSERT_TRUE(lister);
    EXPECT_EQ(lister->size(), 1u) << "no temporary file left";
}

// A publication with the same files leaves the package file as it was; new
// content replaces it; the package's bytes do not depend on file times.
TEST_F(PublierPaquetJeu, RepublicationNeReecritQueCeQuiChange) {
    ecrire("Game.exe", aleatoire(20000, 1));
    ecrire("Data/texte.txt", repetitif(50000));
    auto premiere = publier::publier(options());
    ASSERT_TRUE(premiere) << premiere.error().texte();
    const std::string chemin = racine_ + "/sortie/paquet/jeu-v7.zip";
    // The modification time is kept because an identical hash alone would not tell a file left in
    // place from one rewritten with the same bytes.
    auto avant = plateforme::infoFichier(chemin);
    ASSERT_TRUE(avant);

    ecrire("Data/texte.txt", repetitif(50000));  // the same bytes, a new time
    auto seconde = publier::publier(options());
    ASSERT_TRUE(seconde) << seconde.error().texte();
    EXPECT_FALSE(seconde->paquet->ecrit);
    EXPECT_EQ(seconde->paquet->h, premiere->paquet->h);
    auto apres = plateforme::infoFichier(chemin);
    ASSERT_TRUE(apres);
    EXPECT_EQ(apres->mtimeNs, avant->mtimeNs) << "not rewritten";

    // One byte more is enough to change the content, and so the package's hash, under the same
    // version and name.
    ecrire("Data/texte.txt", repetitif(50001));
    auto troisieme = publier::publier(options());
    ASSERT_TRUE(troisieme) << troisieme.error().texte();
    EXPECT_TRUE(troisieme->paquet->ecrit);
    EXPECT_NE(troisieme->paquet->h, premiere->paquet->h);
    auto m = manifeste();
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(m->Paquet->H, maj::sha256Hex(lire("paquet/jeu-v7.zip")));
    auto lister = plateforme::listerDossier(racine_ + "/sortie/paquet");
    ASSERT_TRUE(lister);
    EXPECT_EQ(lister->size(), 1u);
}

// A damaged gzip object in the store (reused, not rewritten, because it
// looks whole) must not give players a package that fails its CRC-32: the
// publication stops before the manifest, and names the object.
TEST_F(PublierPaquetJeu, ObjetGzipEndommageArreteLaPublication) {
    const std::string texte = repetitif(200000);
    ecrire("Game.exe", "exe");
    ecrire("Data/texte.txt", texte);
    auto o = options();
    // The first publication fills the object store without building a package, so the object can
    // be damaged before a package needs it.
    o.paquet = false;
    ASSERT_TRUE(publier::publier(o));
    const std::string manifesteAvant = lire("manifest.json");
    const std::string h = maj::sha256Hex(texte);
    // An object is filed under the SHA-256 of its uncompressed content, in a folder named by the
    // first two hex digits; ".gz" marks the compressed form.
    const std::string objet = racine_ + "/sortie/fichiers/" + h.substr(0, 2) + "/" + h + ".gz";
    auto gz = plateforme::lireFichier(objet, 1 << 20);
    ASSERT_TRUE(gz);
    std::string abime = *gz;
    // One byte changed in the middle lands in the deflate data: the file's size, its gzip header
    // and its trailer stay as they were.
    abime[abime.size() / 2] ^= 0x55;
    ASSERT_TRUE(plateforme::ecrireFichier(objet, abime));

    auto r = publier::publier(options());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().texte().find(objet + " : objet gzip endommagé"), std::string::npos) << r.error().texte();
    // The earlier manifest is still served, byte for byte, so players are not sent to a package
    // that was never completed.
    EXPECT_EQ(lire("manifest.json"), manifesteAvant);
    EXPECT_FALSE(plateforme::existe(racine_ + "/sortie/paquet/jeu-v7.zip"));
    auto lister = plateforme::listerDossier(racine_ + "/sortie/paquet");
    ASSERT_TRUE(lister);
    EXPECT_TRUE(lister->empty()) << "the temporary file is gone";
}

// From the command line, with Zip64 forced down to a few bytes: the launcher
// reads the package it names.
TEST_F(PublierPaquetJeu, LigneDeCommandeAvecZip64Force) {
    ecrire("Game.exe", aleatoire(3000, 2));
    ecrire("Data/texte.txt", repetitif(40000));
    ecrire("vide", "");
    std::ostringstream out, err;
    int statut = publier::executer({"publier", "--jeu", racine_ + "/jeu", "--sortie", racine_ + "/sortie", "--version",
                                    "3", "--cle", cle_, "--exe", "Game.exe", "--paquet", "--seuil-zip64", "100"},
                                   out, err);
    ASSERT_EQ(statut, 0) << err.str();
    EXPECT_NE(out.str().find("paquet : paquet/jeu-v3.zip ("), std::string::npos) << out.str();
    const std::string zip = lire("paquet/jeu-v3.zip");
    auto r = analyser(zip);
    EXPECT_TRUE(r.fin64);
    ASSERT_EQ(r.entrees.size(), 3u);
    // Both the 40000 bytes and their compressed size reach 100, while offset 0 does not.
    EXPECT_EQ(r.entrees[0].zip64.size(), 2u) << "Data/texte.txt at offset 0: its sizes only";
    // An empty file has sizes of 0, but it comes after the 3000 stored bytes of Game.exe, so its
    // offset is over 100.
    EXPECT_EQ(r.entrees[2].zip64.size(), 1u) << "vide: its offset only";
    auto lus = lireAvecLeLanceur(racine_ + "/sortie/paquet/jeu-v3.zip");
    ASSERT_EQ(lus.size(), 3u);
    EXPECT_EQ(lus[0].contenu, repetitif(40000));
    EXPECT_EQ(lus[2].nom, "vide");

    for (const std::vector<std::string>& invalide :
         {std::vector<std::string>{"--paquet=oui"}, {"--seuil-zip64", "100"}, {"--paquet", "--seuil-zip64", "0"}}) {
        // Has the other options a publication takes, so that the added ones are what is refused: a
        // value given to a flag, a threshold without --paquet, a threshold of 0. Status 2 is for a
        // bad command line; a refused publication gives 1.
        std::vector<std::string> args = {"publier", "--jeu", "j", "--sortie", "s", "--version", "1",
                                         "--cle", "c", "--exe", "e"};
        args.insert(args.end(), invalide.begin(), invalide.end());
        std::ostringstream o2, e2;
        EXPECT_EQ(publier::executer(args, o2, e2), 2) << invalide.back();
    }
}

// A chunked object is many gzip members, whose deflate data is not one
// stream: its file goes into the package stored, and the package reads back.
TEST_F(PublierPaquetJeu, FichierDecoupeStocke) {
    // Ten bytes over 8 MiB, enough for this file to be published as a chunked object.
    std::string gros = aleatoire((8 << 20) + 10, 6);
    // Mapped to four letters, about 2 bits of information per byte: the content compresses to
    // roughly a quarter without being repetitive.
    for (auto& c : gros) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 4));
    ecrire("Game.exe", repetitif(1000));
    ecrire("gros.dat", gros);
    auto b = publier::publier(options());
    ASSERT_TRUE(b) << b.error().texte();
    auto m = manifeste();
    ASSERT_TRUE(m) << m.error().texte();
    // One index, so gros.dat is the only chunked file; Game.exe is far too small.
    ASSERT_EQ(m->Index.size(), 1u);
    // The object is compressed, and yet the entry below must be stored: chunked files are the
    // exception to the rule that a gzip object gives a deflated entry.
    ASSERT_GT(m->Fichiers[1].Z, 0);
    auto lus = lireAvecLeLanceur(racine_ + "/sortie/paquet/jeu-v7.zip");
    ASSERT_EQ(lus.size(), 2u);
    EXPECT_EQ(lus[0].methode, 8);
    EXPECT_EQ(lus[1].nom, "gros.dat");
    EXPECT_EQ(lus[1].methode, 0);
    EXPECT_TRUE(lus[1].contenu == gros);
}
