/*
 * Runs the publishing tool on small game folders and checks what it leaves on disk: a signed
 * manifest, objects named by the hash of their content, a history of manifests, and packages. Most
 * tests share a fixture that makes a fresh scratch folder and has the tool itself create the key
 * pair. A test then writes game files, publishes through the command line or the library call, and
 * reads the output back with the launcher's own code, so both sides must agree on the formats.
 * Collection tests publish several versions first and push file dates into the past, because
 * removal depends on both references and age. The signature vectors and the in-memory collection
 * plan need no folder and stand outside the fixture.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <random>

#include "commun/encodage.hpp"
#include "commun/flux_zlib.hpp"
#include "maj/cle.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/morceaux/decoupage.hpp"
#include "maj/morceaux/index_morceaux.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/cles.hpp"
#include "publier/horloge.hpp"
#include "publier/ligne.hpp"
#include "publier/publication.hpp"
#include "publier/ramassage.hpp"
#include "publier/verrou.hpp"
#include "support/aleatoire.hpp"
#include "support/ligne_publier.hpp"
#include "support/retouche.hpp"
#include "support/systeme.hpp"

using namespace kavri;
namespace fs = std::filesystem;

namespace {

using essai::lancerPublier;
using essai::SortiePublier;

// A failed read comes back as a text holding the error, so a comparison with the expected content
// fails and prints the reason. Callers therefore need no separate check before they compare.
std::string lire(const std::string& chemin) {
    auto r = plateforme::lireFichier(chemin, 1 << 26);
    return r ? *r : "<erreur : " + r.error().texte() + ">";
}

// Inflates the gzip member at the start of `gz` onto `sortie` and drops it
// from `gz`; false on a damaged member.
bool inflerMembre(std::string_view& gz, std::string& sortie) {
    // The gzip framing makes the stream expect a header and a trailer with checksum, so a damaged
    // body or a wrong checksum ends the loop below with something other than Z_STREAM_END.
    auto z = FluxInflate::ouvrir(CadreZlib::gzip);
    if (!z) return false;
    z->entree(gz.data(), gz.size());
    char bloc[65536];
    int r;
    // Each turn offers the whole 64 KiB block again and goes on only while zlib answers Z_OK. The
    // end of the member gives Z_STREAM_END; truncated input stops the loop too, since zlib reports
    // Z_BUF_ERROR once it can make no progress.
    do {
        z->sortie(bloc, sizeof bloc);
        r = z->inflate();
        // Only the filled part of the block is kept: with 65536 bytes offered and 536 still free,
        // 65000 are appended. The output is appended to, not replaced, so that several members can
        // be gathered in one string.
        sortie.append(bloc, sizeof bloc - z->sortieRestante());
    } while (r == Z_OK);
    // What zlib did not consume belongs to the next member. With 100 bytes given and 40 left over,
    // 60 are dropped and the view starts exactly at the following header.
    gz.remove_prefix(gz.size() - z->entreeRestante());
    return r == Z_STREAM_END;
}

std::string gunzip(std::string_view gz) {
    std::string sortie;
    // The order of the operands matters: the call shortens the view, and only then does the
    // emptiness test tell whether bytes follow the member. An object made of several members is
    // thus refused here and needs gunzipMembres.
    const bool fin = inflerMembre(gz, sortie) && gz.empty();  // one member, nothing after it
    return fin ? sortie : "<gzip invalide>";
}

using essai::aleatoire;

// Seconds since 1970 of a date the tool wrote, -1 when unreadable.
std::int64_t secondesDe(std::string_view date) {
    using namespace publier;
    // The -1 lies decades away from any expiry expected here, so an unreadable date fails the
    // comparisons on nearness without needing a check of its own.
    auto s = lireDateIso(date);
    return s ? *s : -1;
}

// Posix permission bits exist only where "/" is the one path separator.
bool modesPosix() { return separateursSysteme().size() == 1; }

// A scratch folder holding the key, a game folder and an output folder.
class Publier : public ::testing::Test {
protected:
    void SetUp() override {
        auto tmp = plateforme::dossierTemporaire();
        ASSERT_TRUE(tmp);
        // The random suffix keeps runs going on at the same time out of each other's folder. It
        // must be set before the next line, because jeu() and sortie() are both built from it.
        racine_ = *tmp + "/kavri-publier-essai-" + std::to_string(std::random_device()());
        // Creating the game folder also creates the scratch root above it, where the key file goes
        // next. The output folder is deliberately left out: publishing has to create it.
        ASSERT_TRUE(plateforme::creerDossiers(jeu()));
        cle_ = racine_ + "/cle-privee.txt";
        SortiePublier s = lancerPublier({"cles", "--prive", cle_});
        ASSERT_EQ(s.statut, 0) << s.err;
        // The tool prints the public key text on the first line of its standard output; what
        // follows the line break is left out so that the text can be decoded and compared as a
        // whole.
        texteCle_ = s.out.substr(0, s.out.find('\n'));
        clePublique_ = maj::decoderCle(texteCle_);
        // An Ed25519 public key is 32 bytes. Stopping here keeps every test from running with a
        // key that was not decoded.
        ASSERT_EQ(clePublique_.size(), 32u) << s.out;
    }
    void TearDown() override { (void)plateforme::supprimerTout(racine_); }

    std::string jeu() const { return racine_ + "/jeu"; }
    // The output sits beside the game folder and the key, not around or inside them, because
    // publishing refuses such overlaps; ErreursNommantLaCause checks this by moving each one.
    std::string sortie() const { return racine_ + "/sortie"; }
    void ecrire(const std::string& relatif, std::string_view contenu) {
        // The path holds at least the slash added here, so the rfind below finds one even for a
        // name without a folder: "vide" gives the game folder itself as parent. This also
        // recreates the game folder for tests that delete it between cases.
        std::string chemin = jeu() + "/" + relatif;
        ASSERT_TRUE(plateforme::creerDossiers(chemin.substr(0, chemin.rfind('/'))));
        ASSERT_TRUE(plateforme::ecrireFichier(chemin, contenu)) << chemin;
    }
    // The smallest set of options that publishes with success. Tests change one or two of them, so
    // a refusal can be traced to that change; they need a Game.exe in the game folder unless they
    // set another exe.
    publier::Options options() const {
        publier::Options o;
        o.jeu = jeu();
        o.sortie = sortie();
        o.cle = cle_;
        o.version = 7;
        o.exe = "Game.exe";
        return o;
    }
    // Every file under the output's object folder, relative to it.
    std::vector<std::string> objetsSurDisque() const {
        std::vector<std::string> noms;
        auto prefixes = plateforme::listerDossier(sortie() + "/fichiers");
        // A missing object folder gives an empty list rather than a failure, so a test that
        // expects objects must check that the list is not empty.
        if (!prefixes) return noms;
        for (const auto& p : *prefixes) {
            auto liste = plateforme::listerDossier(sortie() + "/fichiers/" + p.nom);
            if (!liste) continue;
            for (const auto& e : *liste) noms.push_back(p.nom + "/" + e.nom);
        }
        // Sorted so that two calls, or a call and a sorted list of expectations, can be compared
        // directly whatever order the file system lists its entries in.
        std::sort(noms.begin(), noms.end());
        return noms;
    }

    // The scratch root, the path of the private key file, the public key as the tool printed it,
    // and the same key decoded to its 32 raw bytes. The text serves for comparing output, the
    // bytes for verifying signatures.
    std::string racine_, cle_, texteCle_, clePublique_;
};

}  // namespace

TEST_F(Publier, ClePriveeCreeeUneFoisEtPriveeASonProprietaire) {
    EXPECT_TRUE(texteCle_.starts_with("KAVRI-CLE-PUBLIQUE-v1:"));
    // The prefix takes 22 characters and the 32 key bytes take 64 hexadecimal digits, which makes
    // 86.
    EXPECT_EQ(texteCle_.size(), 86u);
    EXPECT_EQ(texteCle_, "KAVRI-CLE-PUBLIQUE-v1:" + hexMinuscule(clePublique_)) << "lower-case digits";
    std::string avant = lire(cle_);
    // The private key file is read back and its public half derived again, which proves that the
    // file on disk and the key printed on standard output belong together.
    auto graine = publier::lireTexteClePrivee(avant);
    ASSERT_TRUE(graine) << graine.error().texte();
    auto derivee = publier::clePublique(*graine);
    ASSERT_TRUE(derivee);
    EXPECT_EQ(*derivee, clePublique_);

    // The second run uses the same path on purpose. It must fail with status 1, the status of a
    // run that failed, not with the 2 kept for a wrong command line.
    SortiePublier encore = lancerPublier({"cles", "--prive", cle_});
    EXPECT_EQ(encore.statut, 1);
    EXPECT_NE(encore.err.find("existe déjà"), std::string::npos) << encore.err;
    EXPECT_EQ(lire(cle_), avant) << "an existing key is never replaced";
    auto reste = plateforme::listerDossier(racine_);
    ASSERT_TRUE(reste);
    // The two entries are the game folder made by the fixture and the key file.
    EXPECT_EQ(reste->size(), 2u) << "no temporary file left beside the key";

    if (modesPosix()) {
        // The bytes of the path are passed as a u8string so that they are read as UTF-8, not in
        // the narrow encoding of the system.
        auto droits = fs::status(fs::path(std::u8string(cle_.begin(), cle_.end()))).permissions();
        EXPECT_EQ(droits, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// RFC 8032 section 7.1, tests 1 and 2, and a message beyond 64 KiB signed by
// another implementation (OpenSSL) with the key of test 2.
TEST(PublierSignature, VecteursEd25519) {
    std::string grand;
    // The values run from 0 to 250 and start over. Since 251 is prime, the pattern does not line
    // up with the power-of-two blocks of a hash or a buffer, so a block skipped or taken twice
    // changes the signature.
    for (int i = 0; i < 100000; ++i) grand += static_cast<char>(i % 251);
    struct Cas {
        std::string graine, publique, message, signature;
    } cas[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "\x72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", grand,
         "b67a68c053107b8e2aed43cc94eea253c26207ce4f2062781b627d2d7b85d0e9d177a8bcb2a5fc33b28e6c3afc31861703d4c207115ad8c0aa545e9daa60ae0b"},
    };
    for (const auto& c : cas) {
        std::string graine = *decoderHex(c.graine);
        auto publique = publier::clePublique(graine);
        ASSERT_TRUE(publique) << publique.error().texte();
        EXPECT_EQ(hexMinuscule(*publique), c.publique);
        auto sig = publier::signer(graine, c.message);
        ASSERT_TRUE(sig) << sig.error().texte();
        // Ed25519 signatures are deterministic: one seed and one message give one signature. That
        // is why the bytes can be compared with published ones; the message size is printed to
        // tell the cases apart.
        EXPECT_EQ(hexMinuscule(*sig), c.signature) << c.message.size();
    }
    // Fresh keys have no expected value, so two properties are checked instead: the public half
    // follows from the seed, and a second generation gives another seed.
    auto seule = publier::genererCles();
    ASSERT_TRUE(seule) << seule.error().texte();
    EXPECT_EQ(*publier::clePublique(seule->graine), seule->publique);
    EXPECT_NE(seule->graine, publier::genererCles()->graine);
}

TEST_F(Publier, ArborescenceDObjetsEtManifesteSigne) {
    // Random bytes do not shrink under gzip, so this content must be stored raw. It is written
    // under two paths below to show that equal contents share one object.
    const std::string incompressible = aleatoire(70000, 1);
    std::string compressible;
    for (int i = 0; i < 5000; ++i) compressible += "ligne " + std::to_string(i % 17) + "\n";
    ecrire("Game.exe", incompressible);
    ecrire("Data/copie.bin", incompressible);
    ecrire("Data/Etc/ps-defaut.dat", compressible);
    ecrire("Données/été.txt", "é");
    // An empty file is still published, with an entry and an object of its own, so it must not be
    // mistaken for a file that could not be read.
    ecrire("vide", "");

    SortiePublier s = lancerPublier({"publier", "--jeu", jeu(), "--sortie", sortie(), "--version", "12", "--cle", cle_, "--exe",
                       "Game.exe", "--argument", "-fenetre", "--argument", "--x=y z", "--libelle", "Été <1>"});
    ASSERT_EQ(s.statut, 0) << s.err;
    EXPECT_NE(s.out.find("fichiers : 5"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find(texteCle_), std::string::npos) << s.out;

    const std::string manifeste = lire(sortie() + "/manifest.json");
    const std::string sig = lire(sortie() + "/manifest.json.sig");
    ASSERT_TRUE(sig.ends_with("\n"));
    // The signature file is Base64 text ended by one line break, which is cut off here before
    // decoding.
    auto signature = decoderBase64(std::string_view(sig).substr(0, sig.size() - 1));
    ASSERT_TRUE(signature) << sig;
    // The signature covers the manifest's bytes exactly as they are on disk, so they are verified
    // before parsing; a rewritten but equivalent JSON would not pass.
    EXPECT_TRUE(maj::verifierEd25519(clePublique_, manifeste, *signature));

    rapidjson::Document d;
    d.Parse(manifeste.data(), manifeste.size());
    ASSERT_FALSE(d.HasParseError()) << manifeste;
    EXPECT_EQ(d["format"].GetInt64(), 1);
    EXPECT_EQ(d["version"].GetInt64(), 12);
    EXPECT_STREQ(d["libelle"].GetString(), "Été <1>");
    EXPECT_STREQ(d["lancer"]["exe"].GetString(), "Game.exe");
    ASSERT_EQ(d["lancer"]["arguments"].Size(), 2u);
    EXPECT_STREQ(d["lancer"]["arguments"][1].GetString(), "--x=y z");
    // A working folder and a launcher were not given on the command line, and their members are
    // left out rather than written empty.
    EXPECT_FALSE(d["lancer"].HasMember("dossier"));
    EXPECT_FALSE(d.HasMember("launcher"));

    // The map also fixes the expected order. Upper case sorts before lower case, so "Data/Etc/..."
    // comes before "Data/copie.bin" and "vide" comes last.
    const std::map<std::string, std::string> contenus = {
        {"Data/Etc/ps-defaut.dat", compressible}, {"Data/copie.bin", incompressible}, {"Données/été.txt", "é"},
        {"Game.exe", incompressible},      {"vide", ""},
    };
    const auto& fichiers = d["fichiers"];
    // This has to stop the test on a mismatch: the loop below advances an iterator over the map in
    // step with the entries and would otherwise run past its end.
    ASSERT_EQ(fichiers.Size(), contenus.size());
    std::vector<std::string> attendus;
    auto contenu = contenus.begin();  // byte order of the paths, as the map's
    for (const auto& f : fichiers.GetArray()) {
        const std::string c = f["c"].GetString(), h = f["h"].GetString();
        SCOPED_TRACE(c);
        EXPECT_EQ(c, contenu->first);
        EXPECT_EQ(h, maj::sha256Hex(contenu->second));
        EXPECT_EQ(f["t"].GetInt64(), static_cast<std::int64_t>(contenu->second.size()));
        // Objects are spread over folders named by the first two digits of their hash: one
        // starting with "ab12" lies in fichiers/ab/ under its full hash.
        const std::string brut = sortie() + "/fichiers/" + h.substr(0, 2) + "/" + h;
        // An object exists in one form only. Each branch checks the stored bytes for the form the
        // entry announces, then that the other form was not left beside it.
        if (f.HasMember("z")) {
            const std::string gz = lire(brut + ".gz");
            EXPECT_EQ(f["z"].GetInt64(), static_cast<std::int64_t>(gz.size()));
            EXPECT_LT(gz.size(), contenu->second.size());
            EXPECT_EQ(gunzip(gz), contenu->second);
            EXPECT_FALSE(plateforme::existe(brut));
            attendus.push_back(h.substr(0, 2) + "/" + h + ".gz");
        } else {
            EXPECT_EQ(lire(brut), contenu->second);
            EXPECT_FALSE(plateforme::existe(brut + ".gz"));
            attendus.push_back(h.substr(0, 2) + "/" + h);
        }
        ++contenu;
    }
    // Indexes follow the byte order shown in the map above: 0 is the text in Data/Etc and 3 is
    // Game.exe.
    EXPECT_TRUE(fichiers[0].HasMember("z")) << "the compressible file is stored as gzip";
    EXPECT_FALSE(fichiers[3].HasMember("z")) << "the incompressible one is stored raw";
    std::sort(attendus.begin(), attendus.end());
    // Game.exe and Data/copie.bin have the same content and so gave the same name twice. Removing
    // doubles, which needs the sort just before, leaves four objects for five files.
    attendus.erase(std::unique(attendus.begin(), attendus.end()), attendus.end());
    EXPECT_EQ(objetsSurDisque(), attendus) << "one object per content, no temporary file left";
    auto racineSortie = plateforme::listerDossier(sortie());
    ASSERT_TRUE(racineSortie);
    EXPECT_EQ(racineSortie->size(), 4u) << "fichiers/, manifest.json, manifest.json.sig, manifestes/";
}

// Every member and its order, escapes included, for a given command.
TEST_F(Publier, OctetsExactsDuManifeste) {
    ecrire("bin/jeu.exe", "hello\n");
    const std::string lanceur = racine_ + "/KavriLauncher.exe";
    ASSERT_TRUE(plateforme::ecrireFichier(lanceur, "lanceur"));
    auto o = options();
    // The exe is given relative to the game folder, not to the working folder set two lines below;
    // both appear in the manifest as given.
    o.exe = "bin/jeu.exe";
    // The second argument contains quotes, so that the exact comparison below covers JSON
    // escaping.
    o.arguments = {"-a", "\"b\""};
    o.dossier = "bin";
    o.launcher = lanceur;
    o.nom = "Sortie d'hiver";
    o.libelle = "1.2";
    o.date = "2026-12-21T08:00:00Z";
    auto b = publier::publier(o);
    ASSERT_TRUE(b) << b.error().texte();
    // The launcher program counts as an object beside the single game file, hence two.
    EXPECT_EQ(b->objets, 2);
    EXPECT_EQ(b->clePublique, texteCle_);
    const std::string h = maj::sha256Hex("hello\n"), hl = maj::sha256Hex("lanceur");
    // The expiry is 30 days from the publication's run, whatever its date says.
    auto m = maj::decoderManifeste(lire(sortie() + "/manifest.json"));
    ASSERT_TRUE(m) << m.error().texte();
    // The form "2026-12-21T08:00:00Z" has 20 characters: ten for the date, one T, eight for the
    // time and one Z.
    EXPECT_EQ(m->Expire.size(), 20u) << m->Expire;
    // Reading the date and writing it again must give the same text, which rules out a date that
    // is readable but not in the form the tool uses.
    EXPECT_EQ(m->Expire, publier::dateUtc(secondesDe(m->Expire)));
    // Thirty days are 2,592,000 seconds. The margin of 600 seconds allows for the time between the
    // publication and this line, since both read the clock.
    EXPECT_NEAR(static_cast<double>(secondesDe(m->Expire) - publier::secondesMaintenant()), 30.0 * 86400, 600);
    // The expiry is the one part that depends on the clock, so it is taken from the manifest just
    // read and spliced between fixed pieces. All the rest, including member order and the absence
    // of spaces, is compared byte for byte, because the signature is made over these bytes.
    EXPECT_EQ(lire(sortie() + "/manifest.json"),
              R"({"format":1,"version":7,"date":"2026-12-21T08:00:00Z","expire":")" + m->Expire +
              R"(","jeu":"kavri-morvane","nom":"Sortie d'hiver","libelle":"1.2",)"
              R"("lancer":{"exe":"bin/jeu.exe","arguments":["-a","\"b\""],"dossier":"bin"},)"
              R"("launcher":{"h":")" + hl + R"(","t":7},)"
              R"("fichiers":[{"c":"bin/jeu.exe","h":")" + h + R"(","t":6}]})");
    // The launcher is stored in the same folder and under the same naming rule as the game's
    // files, although it comes from outside the game folder.
    EXPECT_EQ(lire(sortie() + "/fichiers/" + hl.substr(0, 2) + "/" + hl), "lanceur");
}

// The manifest names its game and when it stops being applicable: by
// default the game launchers are built for and 30 days from the run.
TEST_F(Publier, ExpirationEtJeuDuManifeste) {
    ecrire("Game.exe", "x");
    struct Cas {
        std::vector<std::string> options;
        int statut;
        const char* jeu;
        std::int64_t jours;
    };
    // The accepted range is tested at its edges: 0 and 10001 days are refused while 10000 passes.
    // A number followed by a unit and an empty game name are refused as well. The refused cases
    // leave the game name null, and it is not read for them.
    const Cas cas[] = {
        {{}, 0, "kavri-morvane", 30},
        {{"--id-jeu", "kavri-essai", "--expire-jours", "3"}, 0, "kavri-essai", 3},
        {{"--expire-jours", "10000"}, 0, "kavri-morvane", 10000},
        {{"--expire-jours", "0"}, 2, nullptr, 0},
        {{"--expire-jours", "10001"}, 2, nullptr, 0},
        {{"--expire-jours", "7j"}, 2, nullptr, 0},
        {{"--id-jeu", ""}, 2, nullptr, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        (void)plateforme::supprimerTout(sortie());
        // The output folder was just removed, so a manifest found after this run can only come
        // from this run. The options of the case are added after a command line that is complete
        // without them.
        std::vector<std::string> ligne = {"publier", "--jeu", jeu(), "--sortie", sortie(), "--version", "1",
                                          "--cle",   cle_,    "--exe", "Game.exe"};
        ligne.insert(ligne.end(), c.options.begin(), c.options.end());
        SortiePublier s = lancerPublier(ligne);
        ASSERT_EQ(s.statut, c.statut) << s.err;
        // A refused command line must leave no manifest behind. Skipping the rest is also needed
        // because there is nothing to decode and no game name to compare.
        if (c.statut != 0) {
            EXPECT_FALSE(plateforme::existe(sortie() + "/manifest.json"));
            continue;
        }
        auto m = maj::decoderManifeste(lire(sortie() + "/manifest.json"));
        ASSERT_TRUE(m) << m.error().texte();
        EXPECT_EQ(m->Jeu, c.jeu);
        // For the case of 3 days the expected distance is 259,200 seconds, again within 600.
        EXPECT_NEAR(static_cast<double>(secondesDe(m->Expire) - publier::secondesMaintenant()), c.jours * 86400.0, 600);
    }
}

// What the tool publishes, the launcher accepts, and only as it was signed.
TEST_F(Publier, AccepteParLeClient) {
    ecrire("Game.exe", aleatoire(3000, 3));
    ecrire("Data/Etc/ps-defaut.dat", std::string(5000, 'p'));
    // The non-ASCII path and content make sure that both sides treat names as the same UTF-8
    // bytes.
    ecrire("Données/è.txt", "è");
    const std::string lanceur = racine_ + "/KavriLauncher.exe";
    ASSERT_TRUE(plateforme::ecrireFichier(lanceur, aleatoire(1000, 4)));
    auto o = options();
    o.arguments = {"-x"};
    o.dossier = "Data";
    o.launcher = lanceur;
    o.libelle = "Noël";
    ASSERT_TRUE(publier::publier(o));

    const std::string manifeste = lire(sortie() + "/manifest.json");
    const std::string sig = lire(sortie() + "/manifest.json.sig");
    // This is the launcher's own entry point: it takes the manifest, the signature text as stored
    // with its line break, and the public key, and gives a manifest only when all agree.
    auto m = maj::Lire(manifeste, sig, clePublique_);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(m->Version, 7);
    EXPECT_EQ(m->Libelle, "Noël");
    EXPECT_EQ(m->Lancer.Dossier, "Data");
    ASSERT_TRUE(m->Launcher);
    EXPECT_TRUE(plateforme::existe(sortie() + "/" + m->Launcher->CheminObjet()));
    ASSERT_EQ(m->Fichiers.size(), 3u);
    for (const auto& f : m->Fichiers) {
        // The launcher builds the path and the size to download from the manifest alone. Both must
        // match the file on disk, whether the object was stored as gzip or raw.
        auto info = plateforme::infoFichier(sortie() + "/" + f.CheminObjet());
        ASSERT_TRUE(info) << f.C;
        EXPECT_EQ(info->taille, f.TailleTelechargee()) << f.C;
    }
    EXPECT_GT(m->Fichiers[0].Z, 0) << "Data/Etc/ps-defaut.dat is compressible";

    std::string autre = manifeste;
    // The quoted word takes 9 characters and the colon one, so offset 10 is the digit. Turning 7
    // into 8 keeps the length and leaves valid JSON, so only the signature can give the change
    // away.
    autre[autre.find("\"version\":7") + 10] = '8';
    auto refuse = maj::Lire(autre, sig, clePublique_);
    ASSERT_FALSE(refuse);
    EXPECT_TRUE(refuse.error().est(maj::ErrSignatureInvalide()));
}

TEST_F(Publier, RepublicationReutiliseLesObjets) {
    std::string compressible(100000, 'a');
    ecrire("Game.exe", aleatoire(5000, 2));
    ecrire("a.dat", compressible);
    ecrire("b.dat", "bbbbbbbb");
    auto premiere = publier::publier(options());
    ASSERT_TRUE(premiere) << premiere.error().texte();
    EXPECT_EQ(premiere->objets, 3);
    EXPECT_EQ(premiere->objetsEcrits, 3);
    EXPECT_EQ(premiere->fichiers, 3);
    // 5000 bytes for Game.exe, 100000 for a.dat and 8 for b.dat. The count is of the game's files,
    // not of the smaller stored objects.
    EXPECT_EQ(premiere->octets, 105008);

    // One object damaged (a raw object of the wrong size), one content added.
    const std::string hb = maj::sha256Hex("bbbbbbbb");
    const std::string objetB = sortie() + "/fichiers/" + hb.substr(0, 2) + "/" + hb;
    // Three bytes stand where the content has eight. The size alone shows that this object cannot
    // be reused.
    ASSERT_TRUE(plateforme::ecrireFichier(objetB, "bbb"));
    const std::string ha = maj::sha256Hex(compressible);
    const std::string objetA = sortie() + "/fichiers/" + ha.substr(0, 2) + "/" + ha + ".gz";
    // The modification time is noted before the second run; it is the witness that the object was
    // left alone, since its content would be the same after a rewrite.
    auto infoA = plateforme::infoFichier(objetA);
    ASSERT_TRUE(infoA);
    ecrire("nouveau/c.dat", "cccc");
    // A folder without files has no entry in a manifest. It is made here to check that the
    // publication reports it instead of dropping it silently.
    ASSERT_TRUE(plateforme::creerDossiers(jeu() + "/sauvegardes"));

    auto o = options();
    o.version = 8;
    auto seconde = publier::publier(o);
    ASSERT_TRUE(seconde) << seconde.error().texte();
    EXPECT_EQ(seconde->objets, 4);
    // The objects of Game.exe and a.dat are found intact; together with the two written ones they
    // make the four.
    EXPECT_EQ(seconde->objetsReutilises, 2);
    EXPECT_EQ(seconde->objetsEcrits, 2) << "the new content and the damaged object";
    // Eight bytes for the restored object and four for the new one, both stored raw.
    EXPECT_EQ(seconde->octetsEcrits, 8 + 4);
    EXPECT_EQ(seconde->dossiersVides, std::vector<std::string>{"sauvegardes"}) << "told, not published";
    EXPECT_EQ(lire(objetB), "bbbbbbbb");
    auto infoA2 = plateforme::infoFichier(objetA);
    ASSERT_TRUE(infoA2);
    EXPECT_EQ(infoA2->mtimeNs, infoA->mtimeNs) << "a present object is not rewritten";
    EXPECT_NE(lire(sortie() + "/manifest.json").find("\"version\":8"), std::string::npos);
}

TEST_F(Publier, ErreursNommantLaCause) {
    ecrire("Game.exe", "x");
    // Each case changes valid options or the game folder in one respect and gives a part of the
    // message expected. Only a part is compared when the full message also holds the scratch path,
    // which differs on every run.
    struct Cas {
        std::string nom;
        std::function<void(publier::Options&)> preparer;
        std::string attendu;
    } cas[] = {
        {"exe absent", [](auto& o) { o.exe = "Absent.exe"; }, "exe : Absent.exe n'est pas dans le dossier du jeu"},
        {"exe hors du jeu", [](auto& o) { o.exe = "../x.exe"; }, "exe : chemin refusé : \"../x.exe\""},
        {"dossier", [](auto& o) { o.dossier = "a//b"; }, "dossier : chemin refusé : \"a//b\""},
        {"version", [](auto& o) { o.version = 0; }, "version 0 invalide"},
        {"cle dans la sortie", [this](auto& o) { o.sortie = racine_; }, "est dans le dossier de sortie"},
        {"cle dans le jeu",
         [this](auto& o) {
             // Taking the scratch root as the game brings the key file inside it. The exe is moved
             // along to its new relative path, so that the key is the reason for the refusal and
             // not a missing exe.
             o.jeu = racine_;
             o.exe = "jeu/Game.exe";
         },
         "est dans le dossier du jeu"},
        {"sortie dans le jeu", [this](auto& o) { o.sortie = jeu() + "/serveur"; }, "le dossier de sortie"},
        {"copie de la cle",
         [this](auto&) { ASSERT_TRUE(plateforme::ecrireFichier(jeu() + "/sauvegarde", lire(cle_))); },
         "/sauvegarde est une copie de la clé privée"},
        {"identifiants dans la sortie", [this](auto& o) { o.identifiants = sortie() + "/notes/identifiants"; },
         "notes/identifiants est dans"},
        {"identifiants dans le jeu", [this](auto& o) { o.identifiants = jeu() + "/identifiants"; },
         "le fichier d'identifiants"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Options are rebuilt for each case, and the copied key is deleted after it, so that one
        // case does not cause the refusal of the next.
        auto o = options();
        c.preparer(o);
        auto r = publier::publier(o);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().texte().find(c.attendu), std::string::npos) << r.error().texte();
        (void)plateforme::supprimer(jeu() + "/sauvegarde");
    }
    EXPECT_FALSE(plateforme::existe(sortie() + "/manifest.json"));
    // One case used the scratch root as output, so that place is checked too: a refusal comes
    // before any manifest is written.
    EXPECT_FALSE(plateforme::existe(racine_ + "/manifest.json"));
}

// Names the launcher refuses or cannot lay out on Windows. Some of them can
// only be made where the file system holds them as they are (not on Windows).
TEST_F(Publier, CheminsRefuses) {
    // The names to create in the game folder and a part of the expected message. In messages a
    // backslash is doubled within the quotes, so the name a\b is reported as "a\\b".
    struct Cas {
        std::vector<std::string> fichiers;
        std::string attendu;
    } cas[] = {
        {{"a\\b"}, "chemin refusé : \"a\\\\b\""},
        {{"Data/c:d"}, "chemin refusé : \"Data/c:d\""},
        {{"Data/A.txt", "data/a.TXT"}, "Data/A.txt et data/a.TXT ne diffèrent que par la casse"},
        {{"Son", "son/x.wav"}, "Son est un fichier et son/x.wav le place dans un dossier"},
        {{std::string("mauvais\xff")}, "n'est pas de l'UTF-8 valide"},
        {{"Data/q."}, "fichier du jeu impubliable : chemin refusé : \"Data/q.\""},
        {{"Son /a.wav"}, "chemin refusé : \"Son /a.wav\""},
        {{"nul.txt"}, "chemin refusé : \"nul.txt\""},
        {{"Data/COM1/x"}, "chemin refusé : \"Data/COM1/x\""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.attendu);
        // The game folder starts empty for each case, so a bad name left from the case before
        // cannot be the one reported.
        ASSERT_TRUE(plateforme::supprimerTout(jeu()));
        ecrire("Game.exe", "x");
        bool possible = true;
        for (const auto& f : c.fichiers) {
            std::string chemin = jeu() + "/" + f;
            std::string dossier = chemin.substr(0, chemin.rfind('/'));
            // Once one step fails the flag stays false and the remaining names are not tried. Each
            // file holds its own name as content, so the two files of a pair differ in content as
            // well.
            possible = possible && plateforme::creerDossiers(dossier) && plateforme::ecrireFichier(chemin, f);
        }
        // Each name must be listed as it was written.
        for (const auto& f : c.fichiers) {
            std::string chemin = jeu() + "/" + f;
            auto liste = plateforme::listerDossier(chemin.substr(0, chemin.rfind('/')));
            std::string nom = chemin.substr(chemin.rfind('/') + 1);
            // Creating a file is not proof enough. Where letter case is ignored, Data/A.txt and
            // data/a.TXT are one file listed under a single spelling; the other is not found and
            // the case is skipped.
            possible = possible && liste &&
                       std::any_of(liste->begin(), liste->end(), [&](const auto& e) { return e.nom == nom; });
        }
        if (!possible) continue;  // a name this file system cannot hold
        auto r = publier::publier(options());
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().texte().find(c.attendu), std::string::npos) << r.error().texte();
    }
}

// The files each player has his own of are refused, in any letter case,
// or left out on request.
TEST_F(Publier, FichiersDuJoueur) {
    // The spellings vary in case on purpose, and the list covers a temporary file, a file in a
    // subfolder and a whole folder, since each is recognised in a different way.
    const std::vector<std::string> propres = {"kavri-launcher.ini", "Langue.txt", "KAVRI-LAUNCHER.LOG",
                                              "kavri-etat.json", "kavri-etat.json.tmp", "data/etc/PS.DAT",
                                              "Kavri-Temp/x.part"};
    for (const auto& f : propres) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(plateforme::supprimerTout(jeu()));
        ecrire("Game.exe", "x");
        ecrire(f, "à moi");
        auto r = publier::publier(options());
        ASSERT_FALSE(r);
        // The whole message is compared here, because it tells the user both ways out: remove the
        // file or pass the option.
        EXPECT_EQ(r.error().texte(), f + " est un fichier propre à chaque joueur : le publier remplacerait celui de "
                                         "chacun ; retirez-le du dossier du jeu ou publiez avec --exclure-fichiers-joueur");
    }
    EXPECT_FALSE(plateforme::existe(sortie() + "/manifest.json"));

    ASSERT_TRUE(plateforme::supprimerTout(jeu()));
    ecrire("Game.exe", "x");
    ecrire("Data/Etc/ps-defaut.dat", "défauts");
    // All of the player's files are now present at once, beside two ordinary ones.
    for (const auto& f : propres) ecrire(f, "à moi");
    SortiePublier s = lancerPublier({"publier", "--jeu", jeu(), "--sortie", sortie(), "--version", "1", "--cle", cle_, "--exe",
                       "Game.exe", "--exclure-fichiers-joueur"});
    ASSERT_EQ(s.statut, 0) << s.err;
    // A file left out is named on standard error, so the exclusion can be noticed even though the
    // run succeeds.
    EXPECT_NE(s.err.find("fichier propre au joueur non publié : Langue.txt\n"), std::string::npos) << s.err;
    auto m = maj::Lire(lire(sortie() + "/manifest.json"), lire(sortie() + "/manifest.json.sig"), clePublique_);
    ASSERT_TRUE(m) << m.error().texte();
    std::vector<std::string> chemins;
    for (const auto& f : m->Fichiers) chemins.push_back(f.C);
    // Data/Etc/ps-defaut.dat stays although data/etc/PS.DAT was left out: a name is matched as a
    // whole, not by its beginning or its folder.
    EXPECT_EQ(chemins, (std::vector<std::string>{"Data/Etc/ps-defaut.dat", "Game.exe"}));
}

TEST_F(Publier, LigneDeCommandeInvalide) {
    // Each line breaks one rule: a missing, repeated, unknown or surplus argument, a value out of
    // form, or an option that needs another. The grace of 200000000000000 days is a well-formed
    // number, but times 86400 it is about 1.7e19 seconds, beyond the 9.2e18 a signed 64-bit
    // integer holds.
    const std::vector<std::vector<std::string>> cas = {
        {},
        {"inconnue"},
        {"cles"},
        {"cles", "--prive"},
        {"cles", "--prive", "a", "--prive", "b"},
        {"cles", "--public", "a"},
        {"publier", "--jeu", "j", "--sortie", "s", "--version", "1", "--cle", "c"},
        {"publier", "--jeu", "j", "--sortie", "s", "--version", "1x", "--cle", "c", "--exe", "e"},
        {"publier", "--jeu", "j", "--sortie", "s", "--version", "-3", "--cle", "c", "--exe", "e"},
        {"publier", "--jeu", "j", "--sortie", "s", "--version", "1", "--cle", "c", "--exe", "e", "en-trop"},
        {"publier", "--jeu", "j", "--sortie", "s", "--version", "1", "--cle", "c", "--exe", "e", "--miroir", "ftp://m/"},
        {"publier", "--jeu", "j", "--sortie", "s", "--version", "1", "--cle", "c", "--exe", "e", "--s3-seau", "b"},
        {"publier", "--jeu", "j", "--sortie", "s", "--version", "1", "--cle", "c", "--exe", "e",
         "--max-age-manifeste", "60"},
        {"ramasser"},
        {"ramasser", "--sortie", "s", "--garder", "0"},
        {"ramasser", "--sortie", "s", "--grace", "7semaines"},
        {"ramasser", "--sortie", "s", "--grace", "200000000000000j"},
        {"ramasser", "--sortie", "s", "--essai=oui"},
    };
    for (const auto& args : cas) {
        SortiePublier s = lancerPublier(args);
        // Status 2 sets a wrong command line apart from a run that failed, which gives 1. The
        // usage goes to standard error and standard output stays empty, so a script reading it
        // gets nothing.
        EXPECT_EQ(s.statut, 2) << ::testing::PrintToString(args);
        EXPECT_NE(s.err.find("usage : kavri-publier"), std::string::npos) << s.err;
        EXPECT_TRUE(s.out.empty());
    }
    SortiePublier aide = lancerPublier({"--help"});
    EXPECT_EQ(aide.statut, 0);
    EXPECT_NE(aide.out.find("KAVRI-CLE-PRIVEE-v1:"), std::string::npos) << "the key file format is documented";

    // An option value may start with dashes; "=" works as well.
    ecrire("Game.exe", "x");
    // Both forms are mixed: "--jeu=" joined to its value and "--sortie" followed by it. The value
    // "--plein-ecran" looks like an option but is taken as the argument because it follows
    // --argument.
    SortiePublier ok = lancerPublier({"publier", "--jeu=" + jeu(), "--sortie", sortie(), "--version", "1", "--cle", cle_, "--exe",
                        "Game.exe", "--argument", "--plein-ecran", "--date=2026", "--miroir", "https://m1.example/jeu",
                        "--miroir=http://127.0.0.1:8080/"});
    ASSERT_EQ(ok.statut, 0) << ok.err;
    // The first mirror was given without a final slash and gains one; the second had it and is
    // unchanged. They keep the order of the command line.
    EXPECT_NE(lire(sortie() + "/manifest.json").find(R"("miroirs":["https://m1.example/jeu/","http://127.0.0.1:8080/"])"),
              std::string::npos);
    // An option not given is treated in two ways: the name is written as an empty string, while
    // the label is left out altogether. The piece starts with the quote that closes the expiry.
    EXPECT_NE(lire(sortie() + "/manifest.json").find(R"(","jeu":"kavri-morvane","nom":"","lancer":{"exe":"Game.exe","arguments":["--plein-ecran"]})"),
              std::string::npos);
    EXPECT_NE(lire(sortie() + "/manifest.json").find(R"("date":"2026","expire":")"), std::string::npos);
}

// Four versions, each with a content of its own and one shared by all; the
// objects, aged past the grace period, then collected keeping two manifests.
TEST_F(Publier, RamassageGardeLesDerniersManifestesEtLesObjetsRecents) {
    ecrire("Game.exe", "commun à toutes les versions");
    // Kept in version order, so version v is at index v - 1.
    std::vector<std::string> propre;  // the object of each version's own content
    for (int v = 1; v <= 4; ++v) {
        const std::string contenu = "contenu de la version " + std::to_string(v);
        // The same path is overwritten each time, so the content of one version is named by that
        // version's manifest alone, while Game.exe stays common to all four.
        ecrire("Data/propre.dat", contenu);
        auto o = options();
        o.version = v;
        o.paquet = true;
        ASSERT_TRUE(publier::publier(o));
        propre.push_back(maj::sha256Hex(contenu));
    }
    // Thirty days in nanoseconds are 2,592,000,000,000,000, hence the 64-bit constant. Counting
    // back from the manifest's own date keeps the result on the clock of the file system.
    const std::int64_t vieux = (plateforme::infoFichier(sortie() + "/manifest.json")->mtimeNs) - 30LL * 86400 * 1000000000;
    // Every object is aged, including those to be kept. What survives then does so because a
    // manifest names it, not because it is recent.
    for (const auto& nom : objetsSurDisque()) ASSERT_TRUE(dater(sortie() + "/fichiers/" + nom, vieux));
    for (int v = 1; v <= 4; ++v) ASSERT_TRUE(dater(sortie() + "/paquet/jeu-v" + std::to_string(v) + ".zip", vieux));
    // Unreferenced but younger than the grace period: a publication's
    // object that no manifest names yet.
    const std::string jeune = "fichiers/ee/" + std::string(64, 'e');
    // Made after the ageing above, so it keeps its present date. Its name has the form of an
    // object, 64 digits under a folder of two, so only its age protects it.
    ASSERT_TRUE(plateforme::creerDossiers(sortie() + "/fichiers/ee"));
    ASSERT_TRUE(plateforme::ecrireFichier(sortie() + "/" + jeune, "jeune"));

    auto existe = [&](const std::string& nom) { return plateforme::existe(sortie() + "/" + nom); };
    auto objet = [&](int v) { return "fichiers/" + propre[v - 1].substr(0, 2) + "/" + propre[v - 1]; };

    publier::OptionsRamassage o{.sortie = sortie(), .garder = 2};
    // The trial runs first on the same tree: it must list the same four removals as the real run,
    // the objects and packages of versions 1 and 2, and leave them in place.
    o.essai = true;
    auto essai = publier::ramasser(o);
    ASSERT_TRUE(essai) << essai.error().texte();
    EXPECT_EQ(essai->retires.size(), 4u);
    EXPECT_TRUE(existe(objet(1))) << "a trial removes nothing";

    o.essai = false;
    std::vector<std::string> annonces;
    // The callback receives each removal as it is announced; names are gathered to check their
    // order and not only their number.
    auto bilan = publier::ramasser(o, [&](const publier::Retrait& r) { annonces.push_back(r.nom); });
    ASSERT_TRUE(bilan) << bilan.error().texte();
    // Versions are reported newest first.
    EXPECT_EQ(bilan->versions, (std::vector<std::int64_t>{4, 3}));
    std::vector<std::string> attendus{objet(1), objet(2), "paquet/jeu-v1.zip", "paquet/jeu-v2.zip"};
    // Object names come from hashes, so their order cannot be written down by hand; sorting gives
    // the order the announcements must follow.
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(annonces, attendus) << "announced in name order";
    for (int v = 1; v <= 2; ++v) EXPECT_FALSE(existe(objet(v))) << v;
    for (int v = 3; v <= 4; ++v) {
        EXPECT_TRUE(existe(objet(v))) << v;
        EXPECT_TRUE(existe("paquet/jeu-v" + std::to_string(v) + ".zip")) << v;
    }
    const std::string commun = maj::sha256Hex("commun à toutes les versions");
    // Versions 1 and 2 named this object too, but so do versions 3 and 4: one remaining reference
    // is enough.
    EXPECT_TRUE(existe("fichiers/" + commun.substr(0, 2) + "/" + commun));
    EXPECT_TRUE(existe(jeune));
    // Only unreferenced objects spared by their age are counted here, not those kept by a
    // manifest.
    EXPECT_EQ(bilan->jeunesGardes, 1);
    EXPECT_TRUE(existe("manifest.json") && existe("manifest.json.sig"));
    EXPECT_FALSE(existe(".kavri-verrou")) << "the lock goes with the collection";
}

// A publication and a collection never run on one tree at once.
TEST_F(Publier, VerrouEntrePublicationEtRamassage) {
    ecrire("Game.exe", "x");
    ASSERT_TRUE(publier::publier(options()));
    {
        // The lock lives as long as this variable and is released at the closing brace, which is
        // what lets the two calls after the block succeed. The text given is the activity that a
        // refused run reports.
        auto verrou = publier::VerrouArbre::prendre(sortie(), "publication");
        ASSERT_TRUE(verrou);
        // Without a grace period age protects nothing, so the lock is what stands between this run
        // and the tree.
        auto r = publier::ramasser({.sortie = sortie(), .graceS = 0});
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().texte().find("verrouillé (publication depuis "), std::string::npos) << r.error().texte();
        auto p = publier::publier(options());
        ASSERT_FALSE(p);
        EXPECT_NE(p.error().texte().find(".kavri-verrou"), std::string::npos) << p.error().texte();
    }
    EXPECT_TRUE(publier::ramasser({.sortie = sortie(), .graceS = 0}));
    EXPECT_TRUE(publier::publier(options()));

    // Without any manifest nothing tells which objects serve: nothing goes.
    ASSERT_TRUE(plateforme::supprimerTout(sortie() + "/manifestes"));
    // The history and the served manifest are both removed, leaving objects that nothing names.
    // Treating them all as unreferenced would empty the store, so the collection must refuse
    // instead.
    ASSERT_TRUE(plateforme::supprimer(sortie() + "/manifest.json"));
    auto sans = publier::ramasser({.sortie = sortie(), .graceS = 0});
    ASSERT_FALSE(sans);
    EXPECT_FALSE(objetsSurDisque().empty());
}

// How many versions a collection keeps is said when the history holds fewer
// than asked; with none, it refuses: the served manifest alone does not say
// what a player still on an earlier version fetches.
TEST_F(Publier, RamassageDitLesVersionsGardeesEtRefuseSansHistorique) {
    // The number to keep is held as text because it goes to the command line as it is. The
    // expected message is looked for in both outputs, since a success is told on one and a refusal
    // on the other.
    struct Cas {
        std::string garder;
        bool sansHistorique;
        int statut;
        std::string attendu;  // in what it printed
    } cas[] = {
        {"3", false, 0, "versions gardées : 2, 1 (2 sur 3 demandées : l'historique n'en tient pas plus)\n"},
        {"2", false, 0, "versions gardées : 2, 1\n"},
        {"1", false, 0, "versions gardées : 2\n"},
        {"3", true, 1, "aucun manifeste dans"},
    };
    // The object that tells the cases apart: only version 1 names it, so it goes as soon as a
    // collection keeps version 2 alone.
    const std::string propre = maj::sha256Hex("propre à la version 1");
    const std::string objet = sortie() + "/fichiers/" + propre.substr(0, 2) + "/" + propre;
    for (const auto& c : cas) {
        // A collection changes the tree, so each case starts again from two fresh publications.
        ASSERT_TRUE(plateforme::supprimerTout(sortie()));
        for (int v = 1; v <= 2; ++v) {
            ecrire("Game.exe", v == 1 ? "propre à la version 1" : "propre à la version 2");
            auto o = options();
            o.version = v;
            ASSERT_TRUE(publier::publier(o));
        }
        if (c.sansHistorique) {
            ASSERT_TRUE(plateforme::supprimerTout(sortie() + "/manifestes"));
        }
        // A grace of 0 is needed because the objects were written moments ago and would otherwise
        // be kept for their age.
        SortiePublier r = lancerPublier({"ramasser", "--sortie", sortie(), "--grace", "0", "--garder", c.garder});
        EXPECT_EQ(r.statut, c.statut) << c.garder << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.attendu), std::string::npos) << r.out << r.err;
        // Only keeping a single version removes the object. Asking for 3 keeps both versions, and
        // the case without history also asks for 3 but is refused before anything is removed.
        EXPECT_EQ(plateforme::existe(objet), c.garder != "1") << c.garder << (c.sansHistorique ? " sans historique" : "");
    }
}

namespace {

// A store in memory, as a bucket lists it: any name, any date.
class StockageMemoire : public publier::Stockage {
public:
    // Filled directly by the test, which can thus hold names that a real folder could not, such as
    // ones with ".." in them.
    std::vector<publier::ObjetStocke> objets;

    // A name belongs to a folder only if a slash follows the folder's name: for "fichiers",
    // "fichiers/22/x" is listed and "fichiersx/22/x" is not. An empty folder name lists
    // everything.
    Resultat<std::vector<publier::ObjetStocke>> lister(std::string_view dossier) override {
        std::vector<publier::ObjetStocke> r;
        for (const auto& o : objets)
            if (dossier.empty() || (o.nom.starts_with(dossier) && o.nom.substr(dossier.size()).starts_with('/')))
                r.push_back(o);
        return r;
    }
    // Answers that the object is absent, which is not an error; the operations after it do fail,
    // so a plan that tried to write, delete or lock would be noticed.
    Resultat<std::optional<std::string>> lire(std::string_view) override { return std::optional<std::string>(); }
    Statut deposerTexte(std::string_view, std::string_view, const publier::Depot&) override { return inutile(); }
    Statut deposerFichier(std::string_view, const std::string&, const publier::Depot&) override { return inutile(); }
    Statut supprimer(std::string_view) override { return inutile(); }
    Resultat<std::unique_ptr<publier::VerrouStockage>> verrouiller(std::string_view, std::int64_t) override {
        // The error is taken out and wrapped again because this method returns another result type
        // than the shared helper.
        return echec(inutile().error());
    }
    std::string designation(std::string_view nom) const override { return std::string(nom); }

private:
    static Statut inutile() { return echec(std::string("un plan ne fait que lister")); }
};

}  // namespace

// Where each name of a store goes in the plan: kept when referenced (an
// object by its hash, a package by its path), kept while young, removed
// once older than the limit, and left alone when not a name of ours.
TEST(Ramassage, PlanDUnStockage) {
    // Only the first hash is referenced. The second stands for an object that no manifest names,
    // whose fate depends on its date.
    const std::string h1(64, '1'), h2(64, '2');
    publier::References refs;
    refs.hashes = {h1};
    refs.chemins = {"paquet/jeu-v1.zip"};
    // The limit itself counts as old: dated 1001 an object is still young, dated 1000 it is
    // removed. Referenced objects are kept at 0 and at 5000 alike, since the reference is looked
    // at before the age.
    const std::int64_t limite = 1000;
    // The last value is for names outside the object and package folders, which must appear in
    // none of the plan's lists.
    enum Place { garde, jeune, retire, etranger, ignore };
    struct Cas {
        std::string nom;
        std::int64_t dateS;
        Place place;
    } cas[] = {
        {"fichiers/11/" + h1, 0, garde},
        {"fichiers/11/" + h1 + ".gz", 0, garde},
        {"fichiers/11/" + h1, 5000, garde},
        {"fichiers/22/" + h2, 5000, jeune},
        {"fichiers/22/" + h2, 1001, jeune},
        {"fichiers/22/" + h2, 1000, retire},
        {"fichiers/22/" + h2 + ".gz", 0, retire},
        {"paquet/jeu-v1.zip", 0, garde},
        {"paquet/jeu-v0.zip", 0, retire},
        {"paquet/" + h1, 0, retire},  // a package is kept by its path only
        {"fichiers/../manifest.json", 0, etranger},
        {"fichiers/11/../../" + h1, 0, etranger},
        {"paquet/../../autre/jeu.zip", 0, etranger},
        {"fichiers//" + h2, 0, etranger},
        {"fichiers/22/" + h2 + "\\..", 0, etranger},
        {"manifest.json", 0, ignore},
        {"manifestes/manifest-v1.json", 0, ignore},
        {"fichiersx/22/" + h2, 0, ignore},
    };
    for (const auto& c : cas) {
        StockageMemoire stockage;
        // One object per plan, so each list holds either that object or nothing and a wrong place
        // shows up twice: missing where expected and present elsewhere.
        stockage.objets = {{c.nom, 7, c.dateS, {}}};
        auto plan = publier::planifierRamassage(stockage, refs, limite);
        ASSERT_TRUE(plan) << plan.error().texte();
        const std::vector<publier::Retrait> seul{{c.nom, 7}}, aucun;
        EXPECT_EQ(plan->gardes, c.place == garde ? seul : aucun) << c.nom;
        EXPECT_EQ(plan->jeunes, c.place == jeune ? seul : aucun) << c.nom;
        EXPECT_EQ(plan->retraits, c.place == retire ? seul : aucun) << c.nom;
        // Names with "..", an empty part or a backslash do not have the form the tool writes. They
        // are reported rather than removed even though they are dated 0, because such a name could
        // lead out of the folder.
        EXPECT_EQ(plan->etrangers, c.place == etranger ? std::vector<std::string>{c.nom} : std::vector<std::string>{})
            << c.nom;
    }
}

namespace {

// Every gzip member of `gz`, one after the other, inflated: what a launcher
// that knows nothing of chunks makes of an object. Empty on a damaged stream.
std::optional<std::string> gunzipMembres(std::string_view gz) {
    std::string sortie;
    // Each successful call takes one member off the front, so the loop ends when nothing is left.
    // An input without any member gives an empty string, not a failure.
    while (!gz.empty())
        if (!inflerMembre(gz, sortie)) return std::nullopt;
    return sortie;
}

// Text of four letters, compressible about threefold, cut at varied places.
std::string texteAleatoire(std::size_t taille, unsigned graine) {
    std::string s = aleatoire(taille, graine);
    // The remainder by 4 gives one of the letters a to d, about two bits of information per byte.
    // The cast to unsigned matters where char is signed: a negative byte would give a negative
    // remainder and a character before 'a'.
    for (auto& c : s) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 4));
    return s;
}

}  // namespace

// A large file's object is one gzip member per chunk (or the file raw when
// that is not smaller); its index, named by the manifest, lists the chunks
// that the launcher's chunker finds in the file, with each member's size.
TEST_F(Publier, GrosFichiersDecoupesAvecLeurIndex) {
    // Sizes lie on both sides of the point where chunking starts: 8,388,613 bytes are cut and
    // 8,388,607 are not. One large text compresses and one large random file does not, which
    // covers both ways of storing a chunked file.
    const std::map<std::string, std::string> fichiers = {
        {"Data/texte.dat", texteAleatoire((9 << 20) + 777, 21)},
        {"Data/aleatoire.dat", aleatoire((8 << 20) + 5, 22)},
        {"Data/juste-dessous.dat", texteAleatoire((8 << 20) - 1, 23)},
    };
    ecrire("Game.exe", "exe");
    for (const auto& [c, contenu] : fichiers) ecrire(c, contenu);
    auto o = options();
    o.taches = 3;
    auto b = publier::publier(o);
    ASSERT_TRUE(b) << b.error().texte();
    auto m = maj::Lire(lire(sortie() + "/manifest.json"), lire(sortie() + "/manifest.json.sig"), clePublique_);
    ASSERT_TRUE(m) << m.error().texte();
    // One index for each of the two files above the threshold; the one just below it and Game.exe
    // have none.
    EXPECT_EQ(m->Index.size(), 2u);

    for (const auto& f : m->Fichiers) {
        if (!fichiers.contains(f.C)) continue;
        SCOPED_TRACE(f.C);
        const std::string& contenu = fichiers.at(f.C);
        const std::string objet = lire(sortie() + "/" + f.CheminObjet());
        const auto index = m->Index.find(f.H);
        if (f.C == "Data/juste-dessous.dat") {
            EXPECT_EQ(index, m->Index.end());
            EXPECT_EQ(gunzip(objet), contenu) << "one member, as before";
            continue;
        }
        ASSERT_NE(index, m->Index.end());
        EXPECT_EQ(f.Z > 0, f.C == "Data/texte.dat") << "random bytes are stored raw";
        if (f.Z > 0) {
            EXPECT_LT(f.Z, f.T / 2);
            EXPECT_EQ(gunzipMembres(objet), contenu);
        } else {
            // Compared through a boolean so that a failure does not print two strings of 8 MiB.
            EXPECT_TRUE(objet == contenu);
        }

        // The index is itself stored as an object, raw and named by its hash, in the same folders
        // as the game's files.
        const std::string octets = lire(sortie() + "/fichiers/" + index->second.H.substr(0, 2) + "/" + index->second.H);
        EXPECT_EQ(maj::sha256Hex(octets), index->second.H);
        EXPECT_EQ(static_cast<std::int64_t>(octets.size()), index->second.T);
        EXPECT_EQ(maj::sha256Hex(octets.substr(0, index->second.TH)), index->second.HH);
        auto haut = maj::lireHautIndex(octets);
        ASSERT_TRUE(haut) << haut.error().texte();
        EXPECT_EQ(haut->Brut, f.Z == 0);
        EXPECT_EQ(maj::tailleHautIndex(haut->Groupes.size()), index->second.TH);
        std::vector<maj::Morceau> morceaux;
        // The index is read as the launcher can: first its top, which describes the groups, then
        // each group's part by position. Parts are joined in order because chunks follow the order
        // of the file.
        for (std::size_t g = 0; g < haut->Groupes.size(); ++g) {
            auto partie = maj::lirePartie(
                std::string_view(octets).substr(maj::positionPartie(*haut, g), haut->Groupes[g].Morceaux * 24u),
                haut->Groupes[g]);
            ASSERT_TRUE(partie) << partie.error().texte();
            morceaux.insert(morceaux.end(), partie->begin(), partie->end());
        }
        // The expected chunks are computed afresh from the game's file, not from the published
        // object, so that the tool and the launcher must cut at the same places.
        auto attendus = maj::decouperFichier(Contexte(), jeu() + "/" + f.C, 2);
        ASSERT_TRUE(attendus);
        // Stops on a difference in number, since the loop below uses one index for both lists.
        ASSERT_EQ(morceaux.size(), attendus->size());
        // Each chunk's member, at the offset the stored sizes give, inflates
        // alone to that chunk.
        std::size_t position = 0, dansObjet = 0;
        for (std::size_t i = 0; i < morceaux.size(); ++i) {
            EXPECT_EQ(morceaux[i].T, (*attendus)[i].T) << i;
            EXPECT_EQ(morceaux[i].E, (*attendus)[i].E) << i;
            if (f.Z > 0) {
                // gunzip refuses anything after its single member, so this also proves that the
                // slice ends exactly where the member does.
                EXPECT_EQ(gunzip(objet.substr(dansObjet, morceaux[i].Z)), contenu.substr(position, morceaux[i].T)) << i;
                dansObjet += morceaux[i].Z;
            } else {
                EXPECT_EQ(morceaux[i].Z, 0u);
            }
            position += morceaux[i].T;
        }
        // The chunks must cover the file without a gap or a remainder, and the members must do the
        // same for the object.
        EXPECT_EQ(position, contenu.size());
        if (f.Z > 0) {
            EXPECT_EQ(dansObjet, objet.size());
        }
    }
}

// Published again, a chunked object and its index are reused as they are;
// without chunking, the manifest names no index.
TEST_F(Publier, DecoupeRepublieeOuDesactivee) {
    const std::string contenu = texteAleatoire((8 << 20) + 100, 24);
    ecrire("Game.exe", "exe");
    ecrire("gros.dat", contenu);
    ASSERT_TRUE(publier::publier(options()));
    auto premier = maj::decoderManifeste(lire(sortie() + "/manifest.json"));
    ASSERT_TRUE(premier);
    ASSERT_EQ(premier->Index.size(), 1u);
    // The list of objects is kept for comparison after the second run, which must neither add nor
    // rename one.
    const auto objets = objetsSurDisque();
    ASSERT_EQ(objets.size(), 3u) << "the exe, the chunked object and its index";

    auto o = options();
    o.version = 8;
    auto seconde = publier::publier(o);
    ASSERT_TRUE(seconde) << seconde.error().texte();
    EXPECT_EQ(seconde->objetsEcrits, 0);
    EXPECT_EQ(seconde->octetsEcrits, 0);
    auto relu = maj::decoderManifeste(lire(sortie() + "/manifest.json"));
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->Index, premier->Index);
    EXPECT_EQ(objetsSurDisque(), objets);

    // Another output folder is needed: an object's name comes from the file's content, not from
    // how it was cut, so the first folder already holds one under the same name.
    const std::string autre = racine_ + "/autre";
    o.sortie = autre;
    o.decoupe = false;
    ASSERT_TRUE(publier::publier(o));
    auto sans = maj::decoderManifeste(lire(autre + "/manifest.json"));
    ASSERT_TRUE(sans);
    EXPECT_TRUE(sans->Index.empty());
    // Game.exe comes first because upper case sorts before lower case, so index 1 is the large
    // file.
    const auto& gros = sans->Fichiers[1];
    ASSERT_EQ(gros.C, "gros.dat");
    EXPECT_EQ(gunzip(lire(autre + "/" + gros.CheminObjet())), contenu) << "one member";
    // The same setting given on the command line, over the tree just published without chunks.
    EXPECT_EQ(lancerPublier({"publier", "--jeu", jeu(), "--sortie", autre, "--version", "9", "--cle", cle_, "--exe",
                      "Game.exe", "--sans-decoupe"})
                  .statut,
              0);
}

// A channel published beside the default one: its own signed manifest,
// history and package under its names, the objects shared, the default
// channel's pair untouched; re-signed and checked on its own.
TEST_F(Publier, CanalPublieACoteDuCanalParDefaut) {
    ecrire("Game.exe", "commun");
    ASSERT_TRUE(publier::publier(options()));
    // Both files of the default channel are kept as bytes, to show after each step on the other
    // channel that they have not moved.
    const std::string defaut = lire(sortie() + "/manifest.json");
    const std::string defautSig = lire(sortie() + "/manifest.json.sig");

    // Written after the default channel was published, so only the beta manifest names it.
    ecrire("Data/beta.dat", "seulement en bêta");
    // Version 3 is below the default channel's 7 and still accepted: each channel numbers its
    // versions on its own.
    SortiePublier s = lancerPublier({"publier", "--jeu", jeu(), "--sortie", sortie(), "--version", "3", "--cle", cle_, "--exe",
                       "Game.exe", "--canal", "beta", "--paquet"});
    ASSERT_EQ(s.statut, 0) << s.err;
    EXPECT_NE(s.out.find("manifeste : version 3 du canal beta"), std::string::npos) << s.out;
    EXPECT_EQ(lire(sortie() + "/manifest.json"), defaut);
    EXPECT_EQ(lire(sortie() + "/manifest.json.sig"), defautSig);
    const std::string beta = lire(sortie() + "/canaux/beta/manifest.json");
    auto m = maj::Lire(beta, lire(sortie() + "/canaux/beta/manifest.json.sig"), clePublique_);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(m->Canal, "beta");
    EXPECT_EQ(m->Version, 3);
    // The history holds the very bytes that are served, not a manifest written a second time.
    EXPECT_EQ(lire(sortie() + "/canaux/beta/manifestes/manifest-v3.json"), beta);
    EXPECT_FALSE(plateforme::existe(sortie() + "/manifestes/manifest-v3.json"));
    ASSERT_TRUE(m->Paquet);
    EXPECT_EQ(m->Paquet->Chemin, "paquet/beta/jeu-v3.zip");
    EXPECT_TRUE(plateforme::existe(sortie() + "/paquet/beta/jeu-v3.zip"));
    const std::string h = maj::sha256Hex("seulement en bêta");
    const auto objets = objetsSurDisque();
    // The name is searched for the hash instead of compared, since an object's name also carries a
    // folder in front and may end in .gz.
    EXPECT_TRUE(std::ranges::any_of(objets, [&](const std::string& o) { return o.find(h) != std::string::npos; }));
    EXPECT_FALSE(plateforme::existe(sortie() + "/canaux/beta/fichiers"));

    // Re-signed on its own: the default channel's pair stays as it was.
    s = lancerPublier({"resigner", "--sortie", sortie(), "--cle", cle_, "--canal", "beta", "--expire-jours", "7"});
    ASSERT_EQ(s.statut, 0) << s.err;
    EXPECT_EQ(lire(sortie() + "/manifest.json"), defaut);
    auto resigne = maj::Lire(lire(sortie() + "/canaux/beta/manifest.json"),
                             lire(sortie() + "/canaux/beta/manifest.json.sig"), clePublique_);
    ASSERT_TRUE(resigne) << resigne.error().texte();
    EXPECT_EQ(resigne->Canal, "beta");
    EXPECT_NE(resigne->Expire, m->Expire);

    const std::string publique = racine_ + "/cle-publique.txt";
    ASSERT_TRUE(plateforme::ecrireFichier(publique, texteCle_ + "\n"));
    // The check is given only the public key and a channel, so it relies on the published files
    // and not on the private key.
    auto verifier = [&](const std::string& canal) {
        return lancerPublier({"verifier-racines", "--sortie", sortie(), "--cle-integree", publique, "--canal", canal});
    };
    s = verifier("beta");
    EXPECT_EQ(s.statut, 0) << s.out << s.err;
    EXPECT_NE(s.out.find("manifeste : version 3"), std::string::npos) << s.out;
    s = verifier("alpha");
    // A channel never published is a failed check, not a wrong command line, hence status 1.
    EXPECT_EQ(s.statut, 1) << s.out;
    EXPECT_NE(s.out.find("canaux/alpha/manifest.json : absent"), std::string::npos) << s.out;
    // The default channel's pair copied to the channel's path by mistake:
    // launchers of the channel refuse it, and so do the tool's checks.
    ASSERT_TRUE(plateforme::ecrireFichier(sortie() + "/canaux/beta/manifest.json", defaut));
    ASSERT_TRUE(plateforme::ecrireFichier(sortie() + "/canaux/beta/manifest.json.sig", defautSig));
    // The copied pair carries a valid signature from the same key, so the signature cannot reveal
    // the mistake. What does is the channel written in the signed manifest, compared with the one
    // asked for.
    s = verifier("beta");
    EXPECT_EQ(s.statut, 1) << s.out;
    EXPECT_NE(s.out.find("mais du canal par défaut"), std::string::npos) << s.out;
    // Signing this manifest again would keep the wrong channel in place, so the tool refuses it as
    // well.
    s = lancerPublier({"resigner", "--sortie", sortie(), "--cle", cle_, "--canal", "beta"});
    EXPECT_EQ(s.statut, 1);
    EXPECT_NE(s.err.find("est le manifeste du canal par défaut, pas du canal \"beta\""), std::string::npos) << s.err;

    // A channel name becomes part of a path, so a parent folder, an upper-case letter and an empty
    // name are refused by all three commands before they run. The default channel is chosen by
    // leaving the option out, not by an empty value.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"publier", "--jeu", jeu(), "--sortie", sortie(), "--version", "4", "--cle", cle_, "--exe", "Game.exe",
              "--canal", "../x"},
             {"resigner", "--sortie", sortie(), "--cle", cle_, "--canal", "Beta"},
             {"verifier-racines", "--sortie", sortie(), "--canal", ""}}) {
        s = lancerPublier(args);
        EXPECT_EQ(s.statut, 2) << args[0];
        EXPECT_NE(s.err.find("--canal : nom de canal"), std::string::npos) << s.err;
    }
}

// Every channel shares the objects: a collection keeps what the newest
// manifests of any channel's history, and any channel's served manifest,
// name; each channel's history counts on its own.
TEST_F(Publier, RamassageGardeCeQueChaqueCanalNomme) {
    ecrire("Game.exe", "commun");
    // Publishes one version on one channel after replacing the file whose content is unique to it.
    // An empty channel name in the options means the default channel.
    auto publierContenu = [&](const std::string& canal, int version, const std::string& contenu) {
        ecrire("Data/propre.dat", contenu);
        auto o = options();
        o.version = version;
        o.canal = canal;
        o.paquet = true;
        ASSERT_TRUE(publier::publier(o));
    };
    publierContenu("", 1, "défaut 1");
    // The channels are interleaved and reuse the same version numbers, so a collection that mixed
    // their histories would keep the wrong manifests.
    publierContenu("beta", 1, "bêta 1");
    publierContenu("beta", 2, "bêta 2");
    publierContenu("", 2, "défaut 2");
    publierContenu("", 3, "défaut 3");
    // Everything published is aged past the grace period, as in the test on a single channel, so
    // that only references decide.
    const std::int64_t vieux = plateforme::infoFichier(sortie() + "/manifest.json")->mtimeNs - 30LL * 86400 * 1000000000;
    for (const auto& nom : objetsSurDisque()) ASSERT_TRUE(dater(sortie() + "/fichiers/" + nom, vieux));
    for (const char* p : {"paquet/jeu-v1.zip", "paquet/jeu-v2.zip", "paquet/jeu-v3.zip", "paquet/beta/jeu-v1.zip",
                          "paquet/beta/jeu-v2.zip"})
        ASSERT_TRUE(dater(sortie() + "/" + p, vieux)) << p;
    // These contents are a few bytes long and stored raw, so the object's name has no suffix.
    auto objet = [](const std::string& contenu) {
        const std::string h = maj::sha256Hex(contenu);
        return "fichiers/" + h.substr(0, 2) + "/" + h;
    };

    // Keeping one version applies to each channel: version 3 of the default one and version 2 of
    // beta. Counted together, beta's version 2 would have given way to the default channel's 3.
    auto bilan = publier::ramasser({.sortie = sortie(), .garder = 1});
    ASSERT_TRUE(bilan) << bilan.error().texte();
    // The versions reported are those of the default channel; what was kept for beta shows in the
    // files checked below.
    EXPECT_EQ(bilan->versions, (std::vector<std::int64_t>{3}));
    std::vector<std::string> retires;
    for (const auto& r : bilan->retires) retires.push_back(r.nom);
    // Five publications less the two kept leave three, each with its own object and its package,
    // so six removals.
    std::vector<std::string> attendus{objet("défaut 1"), objet("défaut 2"), objet("bêta 1"), "paquet/jeu-v1.zip",
                                      "paquet/jeu-v2.zip", "paquet/beta/jeu-v1.zip"};
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(retires, attendus);
    // The content common to all versions stays because the two manifests kept still name it,
    // whatever the removed ones did.
    for (const std::string& nom : {objet("bêta 2"), objet("défaut 3"), objet("commun"), std::string("paquet/beta/jeu-v2.zip"),
                                  std::string("paquet/jeu-v3.zip")})
        EXPECT_TRUE(plateforme::existe(sortie() + "/" + nom)) << nom;
}
