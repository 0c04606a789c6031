#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/paquet.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/pannes.hpp"
#include "support/depot_test.hpp"
#include "support/serveur_test.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;

namespace {

// A minimal zip writer for archives of chosen entries, also broken ones (the
// reader itself is tested against archives of real tools in zip_test.cpp).
struct EntreeEcrite {
    std::string nom;
    std::string contenu;
    // False stores the content unchanged under method 0; true compresses it under method 8.
    bool deflate = true;
    // Flips the lowest bit of the CRC in the local header and in the central record alike, so the
    // two still agree and only the content contradicts them.
    bool crcFaux = false;
    std::optional<std::uint32_t> tailleDeclaree = std::nullopt;  // an uncompressed size other than the content's
    std::optional<std::size_t> enteteDe = std::nullopt;          // the central record points at this entry's local header
};

// Appends the low 16 bits, low byte first as zip requires, by shifts, so the result doesn't depend
// on the machine's byte order. Higher bits are dropped.
void le16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first: 0x04034b50 comes out as the bytes 50 4B 03 04, which begin with "PK".
void le32(std::string& s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// Builds the local entries and the central directory side by side in one pass, then joins them.
// Only broken entries differ from a normal archive, so a test knows which field caused a failure.
std::string fabriquerZip(const std::vector<EntreeEcrite>& entrees) {
    std::string zip, central;
    std::vector<std::uint32_t> offsets;
    for (const auto& e : entrees) {
        std::string donnees = e.deflate ? deflateBrut(e.contenu) : e.contenu;
        // Zip takes the CRC over the uncompressed content, not over the bytes stored in the
        // archive.
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.contenu.data()), static_cast<uInt>(e.contenu.size())));
        if (e.crcFaux) crc ^= 1;
        // Writes the run of fields, from the version needed to the extra field's length, that the
        // local header and the central record share in the same order. Using it for both keeps
        // them consistent, false values included.
        auto entete = [&](std::string& s) {
            le16(s, 20);
            le16(s, 0);
            le16(s, e.deflate ? 8 : 0);
            // Modification time and date, two 16-bit fields written as one zero.
            le32(s, 0);
            le32(s, crc);
            le32(s, static_cast<std::uint32_t>(donnees.size()));
            // A false size goes in here only; the compressed size above stays true, so the reader
            // still finds the whole data.
            le32(s, e.tailleDeclaree.value_or(static_cast<std::uint32_t>(e.contenu.size())));
            le16(s, static_cast<unsigned>(e.nom.size()));
            le16(s, 0);
        };
        // Must be taken before the local header is appended, because the central record needs the
        // position where that header starts.
        offsets.push_back(static_cast<std::uint32_t>(zip.size()));
        // The index may name this entry or an earlier one; a later one has no offset yet and at()
        // throws.
        const std::uint32_t offset = e.enteteDe ? offsets.at(*e.enteteDe) : offsets.back();
        le32(zip, 0x04034b50);
        entete(zip);
        zip += e.nom + donnees;
        le32(central, 0x02014b50);
        le16(central, 20);
        entete(central);
        le16(central, 0);  // comment
        le16(central, 0);  // disk
        le16(central, 0);  // internal attributes
        le32(central, 0);  // external attributes
        le32(central, offset);
        central += e.nom;
    }
    // The end record needs the directory's start, which is known only once the last local entry is
    // written.
    const std::uint32_t debut = static_cast<std::uint32_t>(zip.size());
    zip += central;
    le32(zip, 0x06054b50);
    le16(zip, 0);
    le16(zip, 0);
    // The entry count appears twice, for this disk and for the whole archive. Both are 16 bits
    // wide, so this writer can't describe more than 65535 entries.
    le16(zip, static_cast<unsigned>(entrees.size()));
    le16(zip, static_cast<unsigned>(entrees.size()));
    le32(zip, static_cast<std::uint32_t>(central.size()));
    le32(zip, debut);
    le16(zip, 0);
    return zip;
}

// Derives hash and size from the content given here, not from the archive. Passing another content
// than the entry's is how a test makes the manifest disagree with the archive.
Fichier fichier(const std::string& c, const std::string& contenu, bool u = false) {
    Fichier f;
    f.C = c;
    f.H = sha256Hex(contenu);
    f.T = static_cast<std::int64_t>(contenu.size());
    f.U = u;
    return f;
}

// Fixture that keeps the progress records for the tests to read back, and knows where the client
// puts the downloaded archive.
class PaquetTest : public DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        client.NomLauncher = "KavriLauncher.exe";
        // The lock is the one etape takes, so a record can arrive from another thread without
        // disturbing a reader.
        client.Signal = [this](const Progression& p) {
            std::lock_guard v(muRecus);
            recus.push_back(p);
        };
    }
    // A manifest whose package is `zip`, served at its path unless told otherwise.
    Manifeste manifeste(const std::string& zip, std::vector<Fichier> fichiers, bool servir = true) {
        Manifeste m;
        m.Format = 1;
        m.Version = 3;
        // Hash and size describe the bytes passed in, even when they are no zip at all or when the
        // test later serves altered ones.
        m.Paquet = maj::Paquet{"paquet/jeu.zip", 3, sha256Hex(zip), static_cast<std::int64_t>(zip.size())};
        m.Fichiers = std::move(fichiers);
        if (servir) serveur.route("/paquet/jeu.zip", ReponseTest{.corps = zip});
        return m;
    }
    // The name carries the first 16 hexadecimal digits of the package's hash, so another archive
    // gets another name. The manifest must have a package.
    std::string archive(const Manifeste& m) const { return temp("paquet-" + m.Paquet->H.substr(0, 16) + ".zip"); }
    // Returns copies in the order received, so front() and back() are the first and last records
    // of that step.
    std::vector<Progression> etape(const std::string& nom) {
        std::lock_guard v(muRecus);
        std::vector<Progression> r;
        for (const auto& p : recus)
            if (p.Etape == nom) r.push_back(p);
        return r;
    }
    // A folder that can't be listed gives an empty list too, so an empty result doesn't prove that
    // the folder exists.
    std::vector<std::string> temporaires() {
        std::vector<std::string> r;
        if (auto l = plateforme::listerDossier(chemin("kavri-temp")))
            for (const auto& e : *l) r.push_back(e.nom);
        return r;
    }

    std::mutex muRecus;
    std::vector<Progression> recus;
};

// Compared for equality with the Etape of the records: if the client's wording changes, etape
// finds nothing and the tests on progress fail.
const std::string telechargement = "Téléchargement du jeu complet…";
const std::string installation = "Installation des fichiers…";

}  // namespace

TEST(PaquetUtile, SeuilsDeFichiersEtDOctets) {
    Manifeste m;
    m.Paquet = maj::Paquet{"paquet/jeu.zip", 1, std::string(64, 'a'), 1001};  // half: 500
    // Entries are left at their defaults: the plans differ only in their counts and in Octets,
    // which is set apart from the entries' own sizes.
    auto plan = [](std::size_t fichiers, std::int64_t octets, std::size_t suppressions = 0) {
        Plan p;
        p.ATelecharger.resize(fichiers);
        p.ASupprimer.resize(suppressions);
        p.Octets = octets;
        return p;
    };
    // Just under both limits. The next two lines reach one limit each, showing that either is
    // enough alone.
    EXPECT_FALSE(PaquetUtile(m, plan(1999, 499)));
    EXPECT_TRUE(PaquetUtile(m, plan(2000, 0)));
    EXPECT_TRUE(PaquetUtile(m, plan(1, 500)));  // (T - 1) / 2 for an odd T
    // With nothing to download the package is of no use, however many files are to be deleted or
    // bytes announced.
    EXPECT_FALSE(PaquetUtile(m, plan(0, 0, 5000)));
    EXPECT_FALSE(PaquetUtile(m, plan(0, 5000)));
    m.Paquet.reset();
    EXPECT_FALSE(PaquetUtile(m, plan(5000, 1 << 30)));
}

// Every rule for what is taken from the archive, and what it leaves behind.
TEST_F(PaquetTest, DeballeCeQueLeManifesteListe) {
    const std::string grand = contenuTest(600000, 3);
    const std::vector<EntreeEcrite> entrees = {
        {"a.txt", "alpha"},
        {"Data/", ""},
        {"Data/grand.bin", grand, false},
        {"Autre/Casse.txt", "casse"},            // the manifest spells it otherwise
        {"kavrilauncher.EXE", "faux launcher"},  // the launcher, in another case
        {"Kavri-Etat.json", "{\"version\":99}"},
        {"taille.txt", "cinq!"},       // the manifest has another size
        {"hash.txt", "xxxxx"},         // same size, other content
        {"u.txt", "nouveau"},          // the user's file exists
        {"u2.txt", "neuf"},            // the user's file is missing
        {"../dehors.txt", "dehors"},   // an unsafe path, even though listed
        {"inconnu.txt", "inconnu"},    // not in the manifest
        {"kavri-temp/x.part", "temp"},  // the launcher's own folder
        {"z.txt", "zeta"},
    };
    const std::string zip = fabriquerZip(entrees);
    Manifeste m = manifeste(zip, {
                                     fichier("a.txt", "alpha"),
                                     fichier("Data/grand.bin", grand),
                                     fichier("autre/casse.txt", "casse"),
                                     fichier("kavrilauncher.EXE", "faux launcher"),
                                     fichier("Kavri-Etat.json", "{\"version\":99}"),
                                     fichier("taille.txt", "six !!"),
                                     fichier("hash.txt", "hhhhh"),
                                     fichier("u.txt", "nouveau", true),
                                     fichier("u2.txt", "neuf", true),
                                     fichier("../dehors.txt", "dehors"),
                                     fichier("kavri-temp/x.part", "temp"),
                                     fichier("z.txt", "zeta"),
                                 });
    ecrire("u.txt", "à moi");
    ecrire("hash.txt", "avant");
    Etat etat;
    etat.Version = 2;
    Statut s = client.InstallerPaquet(ctx, m, etat);
    ASSERT_TRUE(s) << s.error().texte();
    // The package is what the run planned to fetch, and all it received.
    EXPECT_EQ(client.octetsPrevus(), static_cast<std::int64_t>(zip.size()));
    EXPECT_EQ(client.octetsRecus(), static_cast<std::int64_t>(zip.size()));

    EXPECT_EQ(contenuDe(chemin("a.txt")), "alpha");
    EXPECT_EQ(contenuDe(chemin("Data/grand.bin")), grand);
    EXPECT_EQ(contenuDe(chemin("u.txt")), "à moi");
    EXPECT_EQ(contenuDe(chemin("u2.txt")), "neuf");
    EXPECT_EQ(contenuDe(chemin("z.txt")), "zeta");
    EXPECT_EQ(contenuDe(chemin("hash.txt")), "avant");
    for (const char* absent : {"Autre/Casse.txt", "autre/casse.txt", "kavrilauncher.EXE", "taille.txt", "inconnu.txt"})
        EXPECT_FALSE(plateforme::existe(chemin(absent))) << absent;
    EXPECT_FALSE(plateforme::existe(racine + "/../dehors.txt"));
    EXPECT_NE(contenuDe(chemin("Kavri-Etat.json")), "{\"version\":99}");

    std::vector<std::string> cles;
    for (const auto& [cle, f] : etat.Fichiers) cles.push_back(cle);
    EXPECT_EQ(cles, (std::vector<std::string>{"a.txt", "data/grand.bin", "u2.txt", "z.txt"}));
    const EtatFichier& g = etat.Fichiers.at("data/grand.bin");
    EXPECT_EQ(g.C, "Data/grand.bin");
    EXPECT_EQ(g.H, sha256Hex(grand));
    EXPECT_EQ(g.T, 600000);
    EXPECT_EQ(g.Mtime, plateforme::infoFichier(chemin("Data/grand.bin"))->mtimeNs);
    // Saved once at the end; the entry named like the state file never
    // replaced it, and the version stays for the apply step to write.
    Etat lu = client.LireEtat();
    EXPECT_EQ(lu.Version, 2);
    EXPECT_EQ(lu.Fichiers.size(), 4u);

    EXPECT_FALSE(plateforme::existe(archive(m)));
    EXPECT_EQ(temporaires(), std::vector<std::string>{});
    auto t = etape(telechargement);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.front().Fait, 0);
    EXPECT_EQ(t.back().Fait, m.Paquet->T);
    EXPECT_EQ(t.back().Total, m.Paquet->T);
    auto i = etape(installation);
    ASSERT_EQ(i.size(), 1u);
    EXPECT_EQ(i[0].Fait, 0);
    EXPECT_EQ(i[0].Total, static_cast<std::int64_t>(entrees.size()));
    EXPECT_EQ(i[0].Fichier, "a.txt");
}

// A complete archive left by an earlier run is taken without a request.
TEST_F(PaquetTest, ArchiveDejaCompleteSansRequete) {
    const std::string zip = fabriquerZip({{"a.txt", "alpha"}});
    Manifeste m = manifeste(zip, {fichier("a.txt", "alpha")}, false);
    // Has to be the same name as archive() gives, otherwise the client would not find the file and
    // would ask the server, which has no route for it.
    ecrire("kavri-temp/paquet-" + m.Paquet->H.substr(0, 16) + ".zip", zip);
    Etat etat;
    Statut s = client.InstallerPaquet(ctx, m, etat);
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(serveur.requetes().size(), 0u);
    EXPECT_EQ(contenuDe(chemin("a.txt")), "alpha");
    auto t = etape(telechargement);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Fait, 0);
    EXPECT_EQ(t[1].Fait, m.Paquet->T);
}

// An archive whose hash never matches: four whole downloads back to back.
TEST_F(PaquetTest, HashDifferentQuatreFois) {
    const std::string zip = fabriquerZip({{"a.txt", "alpha"}});
    Manifeste m = manifeste(zip, {fichier("a.txt", "alpha")}, false);
    std::string faux = zip;
    // Changes one byte and keeps the length, so the size still matches the manifest and only the
    // hash reveals the damage.
    faux[faux.size() / 2] ^= 0x55;
    serveur.route("/paquet/jeu.zip", ReponseTest{.corps = faux});
    Etat etat;
    Statut s = client.InstallerPaquet(ctx, m, etat);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().texte(), "archive reçue corrompue (hash différent)");
    EXPECT_EQ(serveur.nombreRequetes("/paquet/jeu.zip"), 4u);
    // No range request: a retry after a wrong hash starts again from the first byte instead of
    // resuming the bad copy.
    EXPECT_EQ(serveur.nombrePlages("/paquet/jeu.zip"), 0u);
    EXPECT_FALSE(plateforme::existe(archive(m)));
    EXPECT_EQ(etape(telechargement).front().Fait, 0);
    EXPECT_FALSE(plateforme::existe(chemin("a.txt")));
}

// Progress of the unpacking: entries 0, 200 and 400 of 450.
TEST_F(PaquetTest, ProgressionToutesLes200Entrees) {
    std::vector<EntreeEcrite> entrees;
    std::vector<Fichier> fichiers;
    for (int i = 0; i < 450; ++i) {
        std::string nom = fmt("f/%d.txt", i);
        entrees.push_back({nom, nom, false});
        fichiers.push_back(fichier(nom, nom));
    }
    const std::string zip = fabriquerZip(entrees);
    Manifeste m = manifeste(zip, fichiers);
    Etat etat;
    Statut s = client.InstallerPaquet(ctx, m, etat);
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(etat.Fichiers.size(), 450u);
    auto i = etape(installation);
    // Fait is the index of the entry being started, and Fichier its name, so the last record says
    // 400 and none says 450.
    ASSERT_EQ(i.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(i[k].Fait, static_cast<std::int64_t>(200 * k));
        EXPECT_EQ(i[k].Total, 450);
        EXPECT_EQ(i[k].Fichier, fmt("f/%d.txt", 200 * k));
    }
}

// A damaged entry would fail the same way at every run: it is skipped, the
// other entries are unpacked, the archive is deleted, and the verification
// that follows plans that one file for the file-by-file download.
TEST_F(PaquetTest, EntreeEndommageeLaisseLeFichierAuTelechargement) {
    const std::string long_ = contenuTest(300000);
    struct Cas {
        const char* nom;
        EntreeEcrite endommagee;
        // In the second case the manifest repeats the archive's false 1000, so comparing the two
        // sizes finds nothing wrong and the fault shows only when 300000 bytes come out.
        std::int64_t tailleManifeste;
    } cas[] = {
        {"CRC faux", {"b/c.txt", long_, true, true}, 300000},
        {"décompresse au-delà de sa taille", {"b/c.txt", long_, true, false, 1000}, 1000},
        {"pointe sur l'en-tête d'une autre entrée", {"b/c.txt", long_, true, false, std::nullopt, 0}, 300000},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        (void)plateforme::supprimerTout(racine);
        // Starts from an empty game folder, so files placed by the previous case can't satisfy the
        // checks of this one.
        ASSERT_TRUE(plateforme::creerDossiers(racine));
        const std::string zip = fabriquerZip({{"a.txt", "alpha"}, c.endommagee, {"d/e.txt", "delta"}});
        Fichier endommage = fichier("b/c.txt", long_);
        endommage.T = c.tailleManifeste;
        Manifeste m = manifeste(zip, {fichier("a.txt", "alpha"), endommage, fichier("d/e.txt", "delta")});
        Etat etat;
        Statut s = client.InstallerPaquet(ctx, m, etat);
        ASSERT_TRUE(s) << s.error().texte();
        EXPECT_EQ(contenuDe(chemin("a.txt")), "alpha");
        EXPECT_EQ(contenuDe(chemin("d/e.txt")), "delta");
        EXPECT_FALSE(plateforme::existe(chemin("b/c.txt")));
        EXPECT_FALSE(plateforme::existe(archive(m)));
        EXPECT_EQ(temporaires(), std::vector<std::string>{});
        // Uses the Etat just filled by the installation, in which the two good files are recorded;
        // hence a single file is left to download.
        auto plan = client.Verifier(ctx, m, etat, false);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->ATelecharger.size(), 1u);
        EXPECT_EQ(plan->ATelecharger[0].C, "b/c.txt");
    }
}

// An entry that cannot be written or placed stops the unpacking with its
// path: the entries before it are in place, none after it, and nothing is
// left in the temporary folder but the archive.
TEST_F(PaquetTest, EchecDUneEntreeArreteLeDeballage) {
    using plateforme::AppelFichier;
    using plateforme::Operation;
    using plateforme::Panne;
    const std::string zip = fabriquerZip({{"a.txt", "alpha"}, {"b/b.txt", "beta"}, {"c.txt", "gamma"}});
    // Picks out the calls for b/b.txt by its content's hash, which the temporary file's name
    // contains; the final path doesn't hold it.
    const std::string prefixeB = sha256Hex("beta").substr(0, 16);
    struct Cas {
        const char* nom;
        std::function<bool(const AppelFichier&)> panne;
        const char* message;
    } cas[] = {
        {"écriture", [&](const AppelFichier& a) {
             return a.operation == Operation::ecriture && a.chemin.find(prefixeB) != std::string_view::npos;
         }, "b/b.txt : "},
        {"placement", [&](const AppelFichier& a) {
             return a.operation == Operation::renommage && a.chemin.find(prefixeB) != std::string_view::npos;
         }, "b/b.txt : impossible de remplacer le fichier (le jeu est-il ouvert ?) : "},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        (void)plateforme::supprimerTout(racine);
        ASSERT_TRUE(plateforme::creerDossiers(racine));
        Manifeste m = manifeste(zip, {fichier("a.txt", "alpha"), fichier("b/b.txt", "beta"), fichier("c.txt", "gamma")});
        Etat etat;
        // Declared outside the block so that the injected failures end with it, before the checks
        // below use the file system.
        Statut s;
        {
            plateforme::InjectionPannes pannes([&](const AppelFichier& a) -> std::optional<Panne> {
                if (c.panne(a)) return Panne::disquePlein();
                return std::nullopt;
            });
            s = client.InstallerPaquet(ctx, m, etat);
        }
        ASSERT_FALSE(s);
        // Only the start is compared; the end of the message is left to the cause reported by the
        // file layer.
        EXPECT_TRUE(s.error().texte().starts_with(c.message)) << s.error().texte();
        EXPECT_EQ(contenuDe(chemin("a.txt")), "alpha");
        EXPECT_FALSE(plateforme::existe(chemin("b/b.txt")));
        EXPECT_FALSE(plateforme::existe(chemin("c.txt")));
        // The kept archive is complete, so a later run can take it without a new download.
        EXPECT_EQ(temporaires(), std::vector<std::string>{"paquet-" + m.Paquet->H.substr(0, 16) + ".zip"});
    }
}

// A downloaded file that is not a zip archive is deleted.
TEST_F(PaquetTest, ArchiveIllisibleSupprimee) {
    const std::string pasZip = contenuTest(5000);
    // Hash and size match these bytes, so the download succeeds and the failure comes from opening
    // the archive.
    Manifeste m = manifeste(pasZip, {fichier("a.txt", "alpha")});
    Etat etat;
    Statut s = client.InstallerPaquet(ctx, m, etat);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().texte().starts_with("archive illisible : fin du répertoire central introuvable"))
        << s.error().texte();
    // If kept, it would pass the hash check at the next run, be taken without a request and fail
    // again.
    EXPECT_FALSE(plateforme::existe(archive(m)));
}

// Cancelled during the unpacking: the cancellation error, the archive kept.
TEST_F(PaquetTest, AnnulationPendantLeDeballage) {
    std::vector<EntreeEcrite> entrees;
    std::vector<Fichier> fichiers;
    for (int i = 0; i < 300; ++i) {
        std::string nom = fmt("f/%d.txt", i);
        entrees.push_back({nom, nom});
        fichiers.push_back(fichier(nom, nom));
    }
    const std::string zip = fabriquerZip(entrees);
    Manifeste m = manifeste(zip, fichiers);
    client.Signal = [this](const Progression& p) {
        if (p.Etape == installation && p.Fait == 200) ctx.annuler();
    };
    Etat etat;
    Statut s = client.InstallerPaquet(ctx, m, etat);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrAnnule())) << s.error().texte();
    // The entry whose record was being sent is still unpacked; the next is not.
    EXPECT_TRUE(plateforme::existe(chemin("f/200.txt")));
    EXPECT_FALSE(plateforme::existe(chemin("f/201.txt")));
    EXPECT_TRUE(plateforme::existe(archive(m)));
    // Nothing was recorded; what the unpacking set out to write was noted
    // before its first file.
    const Etat lu = client.LireEtat();
    EXPECT_TRUE(lu.Fichiers.empty());
    EXPECT_EQ(lu.EnCours.size(), 300u);
}

// An unpacking stopped without a save (as by a kill), then a later version
// that lists a few of its files: the next run deletes the others that it
// placed, and leaves a player's file that it never reached.
TEST_F(PaquetTest, DeballageInterrompuPuisAutreVersion) {
    std::vector<EntreeEcrite> entrees;
    std::vector<Fichier> fichiers;
    for (int i = 0; i < 300; ++i) {
        std::string nom = fmt("f/%d.txt", i);
        entrees.push_back({nom, nom});
        fichiers.push_back(fichier(nom, nom));
    }
    ecrire("f/250.txt", "à moi");
    const std::string zip = fabriquerZip(entrees);
    Manifeste m = manifeste(zip, fichiers);
    client.Signal = [this](const Progression& p) {
        if (p.Etape == installation && p.Fait == 200) ctx.annuler();
    };
    Etat etat;
    ASSERT_FALSE(client.InstallerPaquet(ctx, m, etat));
    ASSERT_TRUE(plateforme::existe(chemin("f/100.txt")));
    EXPECT_TRUE(client.LireEtat().Fichiers.empty());

    ctx = Contexte();
    client.Signal = nullptr;
    Manifeste suivante = manifeste(zip, std::vector<Fichier>(fichiers.begin(), fichiers.begin() + 10));
    suivante.Version = 4;
    etat = client.LireEtat();
    auto plan = client.Verifier(ctx, suivante, etat, false);
    ASSERT_TRUE(plan) << plan.error().texte();
    EXPECT_TRUE(plan->ATelecharger.empty());
    ASSERT_TRUE(client.Appliquer(ctx, suivante, etat, *plan));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(contenuDe(chemin(fmt("f/%d.txt", i))), fmt("f/%d.txt", i));
    for (int i = 10; i <= 200; ++i) EXPECT_FALSE(plateforme::existe(chemin(fmt("f/%d.txt", i)))) << i;
    EXPECT_EQ(contenuDe(chemin("f/250.txt")), "à moi");
    const Etat fin = client.LireEtat();
    EXPECT_EQ(fin.Fichiers.size(), 10u);
    EXPECT_TRUE(fin.EnCours.empty());
}
