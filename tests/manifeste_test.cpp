/*
 * Checks how a game manifest travels from JSON text to a usable object and back. Decoding accepts
 * anything of the right JSON types, and Valider then judges the values, so a malformed hash or
 * date passes the first step and fails the second. Several tests start from one small valid
 * manifest, alter it and compare the resulting error text exactly, with an empty text standing for
 * success. The others cover the path and hash rules that validation applies, the names reserved
 * for the launcher's own files, the writer's byte-for-byte output and the parser's behaviour on
 * the JSONTestSuite corpus.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/manifeste.hpp"
#include "support/corpus.hpp"
#include "support/fichier_texte.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

// The shortest way to write a well-formed hash: 64 lowercase hexadecimal digits. Entries that use
// it share one content, which matters wherever an index is looked up by hash.
const std::string h1(64, 'a');
// Also 64 digits, but starting with "01", so that the directory taken from the first two digits
// can be recognised in an object's path.
const std::string h2 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Success becomes an empty text, so one EXPECT_EQ checks both the outcome and the message: an
// unexpected success differs from any non-empty message, and an unexpected failure shows its own
// text.
std::string texteErreur(const Statut& s) { return s ? std::string() : s.error().texte(); }
// Same convention for results that carry a value, which lets decoding and validation errors be
// compared in the same way.
template <class T>
std::string texteErreur(const Resultat<T>& r) {
    return r ? std::string() : r.error().texte();
}

// Returns a fresh manifest on each call, so a test may alter it freely. Later cases depend on its
// numbers: "Jeu.exe" has 10 bytes, 4 once compressed, and the hash h1; the second entry has
// neither raw nor compressed bytes. Launcher, package and index stay unset.
Manifeste valide() {
    Manifeste m;
    m.Format = 1;
    m.Version = 7;
    m.Lancer.Exe = "Jeu.exe";
    m.Fichiers = {{Objet{h1, 10, 4}, "Jeu.exe", false}, {Objet{h2, 0, 0}, "Data/Etc/ps.dat", true}};
    return m;
}

}  // namespace

TEST(CheminSur, CasDeChemins) {
    // These mark the outer edge of the refusals. A leading dot or space is fine, since the rule
    // concerns the end of a name. Device names need a digit from 1 to 9, so "com0" and "COM10"
    // pass, and a superscript four does not count as such a digit although superscripts one to
    // three do.
    const std::vector<std::string> acceptes = {
        "Data/Etc/ps.dat", "a b/c d.txt", "Données/été.txt", "a.b/c..d", "-/~/$", ".cache/x", " a", "a .b",
        // Near device names, but files on Windows.
        "console.txt", "conx", "Data/connect", "x.con", "nul_", "aux1.txt", "com", "com0", "COM10", "lpt10.dat",
        "com\u2074", "COM\u00b90", "Data/Lpt/a", "prn-x"};
    // The rules apply to each component, so "con/a.txt" falls because of its directory. The device
    // comparison takes what precedes the first dot, without its trailing spaces: "nul.tar.gz" and
    // "nul .txt" both come down to "nul". The explicit length 3 keeps the embedded null byte;
    // without it the string would end at "a", an acceptable path.
    const std::vector<std::string> refuses = {
        "", "a/./b", "a//b", "a/", "/a", "C:a", "a\\b", std::string("a\0b", 3), ".", "..", "../x", "./a",
        "a/..", "a/../b", "x/../../y", "a/.", "//", "/",
        // Alternate data streams.
        "Data/x:flux", "Jeu.exe::$DATA",
        // Windows drops a final dot or space: two names for one file.
        "Data/q.", "KavriLauncher.exe.", "kavri-etat.json ", "a./b", "a /b", "...", "a/.../b",
        // Devices, in any case, with or without an extension.
        "CON", "con", "Nul", "nul.txt", "nul.tar.gz", "aux", "PRN.log", "com1.dat", "COM9", "lpt1", "LPT5.log",
        "Data/nul", "con/a.txt", "nul .txt", "COM1 .log", "com\u00b9", "LPT\u00b3.txt", "lpt\u00b2"};
    for (const auto& c : acceptes) EXPECT_TRUE(CheminSur(c)) << citer(c) << " " << texteErreur(CheminSur(c));
    // The message quotes the path through citer, so the expected text is built with it too; a
    // backslash, for example, appears doubled there.
    for (const auto& c : refuses) EXPECT_EQ(texteErreur(CheminSur(c)), "chemin refusé : " + citer(c)) << citer(c);
}

TEST(Manifeste, FichiersDuLauncher) {
    // The keys are given in lower case. The temporary directory is covered together with what lies
    // below it at any depth, while the other names stand for single files, some with a ".1",
    // ".sig" or ".tmp" variant.
    for (const char* cle : {"kavri-launcher.ini", "langue.txt", "kavri-launcher.log", "kavri-launcher.log.1",
                            "kavri-etat.json", "kavri-etat.json.tmp", "kavri-temp", "kavri-temp/x.part",
                            "kavri-temp/a/b", "kavri-racine.json", "kavri-racine.json.sig", "kavri-racine.json.tmp",
                            "kavri-racine.json.sig.tmp"})
        EXPECT_TRUE(fichierDuLauncher(cle)) << cle;
    // A shared prefix is not enough: "kavri-temp2" continues the name instead of following it with
    // a slash. The names count at the root alone, which leaves "data/kavri-launcher.ini" to the
    // game, and a file name covers nothing below it, as "langue.txt/x" shows.
    for (const char* cle : {"data/etc/ps.dat", "kavri-temp2", "kavri-tempx/a", "data/kavri-launcher.ini",
                            "kavri-launcher.ini.bak", "kavrilauncher.exe", "langue.txt/x", ""})
        EXPECT_FALSE(fichierDuLauncher(cle)) << cle;
}

// Written by publishers that bind a manifest to its game and give it an
// expiry; a malformed expiry makes the manifest unusable.
TEST(Manifeste, ExpirationEtJeu) {
    // Ends after a comma, inside the open object, so each case appends its last members and the
    // closing brace.
    const std::string debut = R"({"format":1,"version":2,"lancer":{"exe":"j.exe"},)";
    auto m = decoderManifeste(debut + R"("Expire":"2027-01-04T00:00:00Z","JEU":"kavri-morvane"})");
    ASSERT_TRUE(m) << texteErreur(m);
    EXPECT_EQ(m->Expire, "2027-01-04T00:00:00Z");
    EXPECT_EQ(m->Jeu, "kavri-morvane");
    // The text has no "fichiers" member at all: a manifest without files is still valid.
    EXPECT_TRUE(m->Valider());
    auto mauvaise = decoderManifeste(debut + R"("expire":"2027-01-04 00:00:00"})");
    // Decoding must succeed here. The date has a space instead of "T" and no final "Z", but to the
    // decoder it is just a text, and its form is checked by Valider.
    ASSERT_TRUE(mauvaise);
    EXPECT_EQ(texteErreur(mauvaise->Valider()), "date d'expiration du manifeste invalide");
    // A wrong JSON type is different: the decoder itself refuses it and names the key.
    EXPECT_EQ(texteErreur(decoderManifeste(debut + R"("jeu":7})")), "valeur de type inattendu pour \"jeu\"");
}

TEST(Manifeste, HashValide) {
    EXPECT_TRUE(hashValide(h1));
    EXPECT_TRUE(hashValide(h2));
    // Upper case is refused rather than folded, so a content has a single spelling of its hash and
    // therefore a single object path.
    EXPECT_FALSE(hashValide(std::string(64, 'A')));
    EXPECT_FALSE(hashValide(std::string(63, 'a')));
    EXPECT_FALSE(hashValide(std::string(65, 'a')));
    // "g" is the first letter past the hexadecimal digits, at the right total length, so the
    // alphabet alone causes the refusal.
    EXPECT_FALSE(hashValide(std::string(63, 'a') + "g"));
    EXPECT_FALSE(hashValide(""));
}

TEST(Manifeste, CheminEtTailleDesObjets) {
    // The values are the hash, the raw size and the compressed size. A compressed size of zero
    // means that the object is stored raw: no ".gz" suffix, and the raw 10 bytes are what gets
    // downloaded.
    Objet brut{h2, 10, 0};
    EXPECT_EQ(brut.CheminObjet(), "fichiers/01/" + h2);
    EXPECT_EQ(brut.TailleTelechargee(), 10);
    // With a compressed size of 4, the same hash leads to the ".gz" object and the download size
    // becomes 4. The hash in the path stays the same.
    Objet gz{h2, 10, 4};
    EXPECT_EQ(gz.CheminObjet(), "fichiers/01/" + h2 + ".gz");
    EXPECT_EQ(gz.TailleTelechargee(), 4);
    // A file entry is an object with a path and a flag added, so its object path and download size
    // come from its hash and sizes and owe nothing to its own path "a".
    Fichier f{Objet{h2, 10, 4}, "a", false};
    EXPECT_EQ(f.CheminObjet(), gz.CheminObjet());
    EXPECT_EQ(f.TailleTelechargee(), 4);
    const Objet& objet = f;
    EXPECT_EQ(objet.H, h2);
}

// Each case breaks one rule; the table's order is the order of the checks,
// so every case also breaks every rule below it and must still get its own message.
TEST(Manifeste, ValiderDansLOrdre) {
    struct Cas {
        const char* nom;
        std::function<void(Manifeste&)> casser;
        std::string message;
    };
    // The order of this table is part of the test. The faulty entries for "hash" and "chemin" go
    // to the front of the list and the duplicates to its end, so that each newly added entry is
    // reached before the older faults.
    const std::vector<Cas> cas = {
        {"format", [](Manifeste& m) { m.Format = 2; },
         "format de manifeste 2 non pris en charge : mettez le launcher à jour"},
        {"version", [](Manifeste& m) { m.Version = 0; }, "version du manifeste invalide"},
        {"exe", [](Manifeste& m) { m.Lancer.Exe = "../x.exe"; }, "exe : chemin refusé : \"../x.exe\""},
        {"dossier", [](Manifeste& m) { m.Lancer.Dossier = "a//b"; }, "dossier : chemin refusé : \"a//b\""},
        {"launcher", [](Manifeste& m) { m.Launcher = Objet{std::string(64, 'F'), 1, 0}; }, "hash du launcher invalide"},
        {"paquet", [](Manifeste& m) { m.Paquet = Paquet{"jeu.zip", 1, h1, 5}; }, "paquet invalide dans le manifeste"},
        {"chemin", [](Manifeste& m) { m.Fichiers.insert(m.Fichiers.begin(), {Objet{h1, 1, 0}, "a/./b", false}); }, "chemin refusé : \"a/./b\""},
        {"hash", [](Manifeste& m) { m.Fichiers.insert(m.Fichiers.begin(), {Objet{std::string(64, 'A'), 1, 0}, "Data/X", false}); },
         "entrée invalide : Data/X"},
        {"doublon", [](Manifeste& m) {
             // The two paths differ in case alone, which makes them one file on Windows. The error
             // names the second, where the clash is discovered.
             m.Fichiers.push_back({Objet{h1, 1, 0}, "Data/A.txt", false});
             m.Fichiers.push_back({Objet{h1, 1, 0}, "data/a.TXT", false});
         }, "fichier en double : data/a.TXT"},
    };
    Manifeste m = valide();
    // If the starting manifest had a fault of its own, it could hide the ones added below, so the
    // test stops here.
    ASSERT_TRUE(m.Valider()) << texteErreur(m.Valider());
    // Apply the faults from the last rule to the first: each step adds one
    // fault checked before all those already present.
    for (auto it = cas.rbegin(); it != cas.rend(); ++it) {
        // The same manifest is kept from step to step. After the first step it holds just the
        // duplicates and reports "data/a.TXT"; the second puts a bad hash in front and the message
        // becomes "entrée invalide : Data/X", although the duplicates are still there.
        it->casser(m);
        EXPECT_EQ(texteErreur(m.Valider()), it->message) << it->nom;
    }
    // The wrapped path error stays recognisable through "exe : %w".
    Manifeste e = valide();
    e.Lancer.Exe = "../x.exe";
    ASSERT_FALSE(e.Valider());
    // Must stop the test on failure, because the next line dereferences the cause.
    ASSERT_NE(e.Valider().error().cause(), nullptr);
    // The cause carries the path error alone, without the "exe : " prefix that the outer text
    // adds.
    EXPECT_EQ(e.Valider().error().cause()->texte(), "chemin refusé : \"../x.exe\"");
}

TEST(Manifeste, ValiderEntreesEtPaquet) {
    struct Cas {
        const char* nom;
        std::function<void(Manifeste&)> changer;
        std::string message;  // empty: valid
    };
    // The cases are independent, and several come in pairs around a limit: a size equal to
    // octetsMaxManifeste passes and one more fails; an index of 108 bytes passes and 109 fails. An
    // index is keyed by content hash, so h1 ties it to "Jeu.exe", the name its errors give. One
    // whose hash matches no file is accepted even when empty.
    const std::vector<Cas> cas = {
        {"liste vide", [](Manifeste& m) { m.Fichiers.clear(); }, ""},
        {"fichier vide", [](Manifeste& m) { m.Fichiers[0].T = 0; }, ""},
        {"t négatif", [](Manifeste& m) { m.Fichiers[1].T = -1; }, "entrée invalide : Data/Etc/ps.dat"},
        {"z négatif", [](Manifeste& m) { m.Fichiers[1].Z = -1; }, "entrée invalide : Data/Etc/ps.dat"},
        {"hash court", [](Manifeste& m) { m.Fichiers[1].H.pop_back(); }, "entrée invalide : Data/Etc/ps.dat"},
        {"doublon hors ASCII", [](Manifeste& m) { m.Fichiers.push_back({Objet{h1, 1, 0}, "DATA/ÉTÉ", false});
                                                   // Case folding has to reach beyond ASCII: "É" and
                                                   // "é" must meet for these two to be found equal.
                                                   m.Fichiers.push_back({Objet{h1, 1, 0}, "data/été", false}); },
         "fichier en double : data/été"},
        {"doublon long, capitales A à Z dans chaque mot de huit octets",
         [](Manifeste& m) { m.Fichiers.push_back({Objet{h1, 1, 0}, "Zone_AZ/Textures_Z/A_0001/ZA.Dds", false});
                            // Long enough to span several eight-byte words, with "A" and "Z" among
                            // the letters to fold, so that both ends of the range are tested along
                            // with digits, "_" and "/", which must stay as they are.
                            m.Fichiers.push_back({Objet{h1, 1, 0}, "zone_az/textures_z/a_0001/za.dDS", false}); },
         "fichier en double : zone_az/textures_z/a_0001/za.dDS"},
        {"doublon au hash invalide", [](Manifeste& m) { m.Fichiers.push_back({Objet{"", 1, 0}, "jeu.EXE", false}); },
         "entrée invalide : jeu.EXE"},
        {"chemin et hash invalides", [](Manifeste& m) { m.Fichiers.push_back({Objet{"", 1, 0}, "a\\b", false}); },
         "chemin refusé : \"a\\\\b\""},
        {"même contenu, autres chemins", [](Manifeste& m) { m.Fichiers.push_back({Objet{h1, 10, 4}, "b", false}); }, ""},
        {"dossier vide", [](Manifeste& m) { m.Lancer.Dossier = ""; }, ""},
        {"dossier", [](Manifeste& m) { m.Lancer.Dossier = "Bin/x64"; }, ""},
        {"launcher", [](Manifeste& m) { m.Launcher = Objet{h2, -5, -1}; }, ""},  // its sizes are not checked
        {"paquet valide", [](Manifeste& m) { m.Paquet = Paquet{"paquet/jeu.zip", -3, h1, 1}; }, ""},
        {"paquet t nul", [](Manifeste& m) { m.Paquet = Paquet{"paquet/jeu.zip", 1, h1, 0}; },
         "paquet invalide dans le manifeste"},
        {"paquet hash", [](Manifeste& m) { m.Paquet = Paquet{"paquet/jeu.zip", 1, "", 1}; },
         "paquet invalide dans le manifeste"},
        {"paquet hors dossier", [](Manifeste& m) { m.Paquet = Paquet{"paquet/../jeu.zip", 1, h1, 1}; },
         "paquet invalide dans le manifeste"},
        {"paquet seul", [](Manifeste& m) { m.Paquet = Paquet{"paquet/", 1, h1, 1}; },
         "paquet invalide dans le manifeste"},
        // Sizes that the engine's sums and its "size + 1" limits could not carry.
        {"t à la limite", [](Manifeste& m) { m.Fichiers = {{Objet{h1, octetsMaxManifeste, 0}, "Jeu.exe", false}}; }, ""},
        {"t au-delà", [](Manifeste& m) { m.Fichiers[1].T = octetsMaxManifeste + 1; }, "entrée invalide : Data/Etc/ps.dat"},
        {"t maximal", [](Manifeste& m) { m.Fichiers[0].T = INT64_MAX; }, "entrée invalide : Jeu.exe"},
        {"z maximal", [](Manifeste& m) { m.Fichiers[0].Z = INT64_MAX; }, "entrée invalide : Jeu.exe"},
        {"somme au-delà", [](Manifeste& m) {
             // The two halves together do not exceed the limit; the 4 compressed bytes of the
             // first entry push the sum over it. The total grows entry by entry, so the error
             // names the second, where the limit is passed.
             m.Fichiers[0].T = octetsMaxManifeste / 2;
             m.Fichiers[1].T = octetsMaxManifeste / 2;
         }, "entrée invalide : Data/Etc/ps.dat"},  // with the first one's 4 compressed bytes
        {"paquet énorme", [](Manifeste& m) { m.Paquet = Paquet{"paquet/jeu.zip", 1, h1, INT64_MAX}; },
         "paquet invalide dans le manifeste"},
        {"launcher énorme", [](Manifeste& m) { m.Launcher = Objet{h2, INT64_MAX, 0}; }, "taille du launcher invalide"},
        {"launcher gz énorme", [](Manifeste& m) { m.Launcher = Objet{h2, 1, octetsMaxManifeste + 1}; },
         "taille du launcher invalide"},
        // The index of the 10-byte "Jeu.exe": one chunk at most, 108 bytes.
        {"index", [](Manifeste& m) { m.Index[h1] = IndexFichier{h2, 108, h2, 84}; }, ""},
        {"index sans fichier", [](Manifeste& m) { m.Index[std::string(64, 'c')] = IndexFichier{}; }, ""},
        {"index au hash invalide", [](Manifeste& m) { m.Index[h1] = IndexFichier{"", 108, h2, 84}; },
         "index invalide : Jeu.exe"},
        {"index au hash haut invalide", [](Manifeste& m) { m.Index[h1] = IndexFichier{h2, 108, h1 + "0", 84}; },
         "index invalide : Jeu.exe"},
        {"index haut vide", [](Manifeste& m) { m.Index[h1] = IndexFichier{h2, 108, h2, 0}; },
         "index invalide : Jeu.exe"},
        {"index haut plus grand que lui", [](Manifeste& m) { m.Index[h1] = IndexFichier{h2, 100, h2, 101}; },
         "index invalide : Jeu.exe"},
        {"index trop grand pour son fichier", [](Manifeste& m) { m.Index[h1] = IndexFichier{h2, 109, h2, 84}; },
         "index invalide : Jeu.exe"},
    };
    for (const auto& c : cas) {
        // A new valid manifest for each case, unlike the cumulative test above: a message can come
        // from the one change just made.
        Manifeste m = valide();
        c.changer(m);
        EXPECT_EQ(texteErreur(m.Valider()), c.message) << c.nom;
    }
}

TEST(Manifeste, DecodageComplet) {
    const std::string json = R"({"format":1,"version":42,"date":"2026-12-01","nom":"Hiver","libelle":"1.4 \u00e9",
      "lancer":{"exe":"Bin/Jeu.exe","arguments":["-a","b c"],"dossier":"Bin"},
      "launcher":{"h":")" + h1 + R"(","t":123,"z":45},
      "paquet":{"chemin":"paquet/jeu.zip","version":3,"h":")" + h2 + R"(","t":999},
      "fichiers":[{"c":"Bin/Jeu.exe","h":")" + h1 + R"(","t":10,"z":4},
                  {"c":"Data/Etc/ps.dat","h":")" + h2 + R"(","t":0,"u":true}]})";
    auto m = decoderManifeste(json);
    ASSERT_TRUE(m) << texteErreur(m);
    EXPECT_EQ(m->Format, 1);
    EXPECT_EQ(m->Version, 42);
    EXPECT_EQ(m->Date, "2026-12-01");
    EXPECT_EQ(m->Nom, "Hiver");
    EXPECT_EQ(m->Libelle, "1.4 é");
    EXPECT_EQ(m->Lancer.Exe, "Bin/Jeu.exe");
    EXPECT_EQ(m->Lancer.Arguments, (std::vector<std::string>{"-a", "b c"}));
    EXPECT_EQ(m->Lancer.Dossier, "Bin");
    // Launcher and Paquet are optional, so their presence is asserted before they are
    // dereferenced.
    ASSERT_TRUE(m->Launcher);
    EXPECT_EQ(m->Launcher->H, h1);
    EXPECT_EQ(m->Launcher->T, 123);
    EXPECT_EQ(m->Launcher->Z, 45);
    ASSERT_TRUE(m->Paquet);
    EXPECT_EQ(m->Paquet->Chemin, "paquet/jeu.zip");
    EXPECT_EQ(m->Paquet->Version, 3);
    EXPECT_EQ(m->Paquet->H, h2);
    EXPECT_EQ(m->Paquet->T, 999);
    ASSERT_EQ(m->Fichiers.size(), 2u);
    EXPECT_EQ(m->Fichiers[0].C, "Bin/Jeu.exe");
    EXPECT_EQ(m->Fichiers[0].H, h1);
    EXPECT_EQ(m->Fichiers[0].T, 10);
    EXPECT_EQ(m->Fichiers[0].Z, 4);
    EXPECT_FALSE(m->Fichiers[0].U);
    EXPECT_EQ(m->Fichiers[1].C, "Data/Etc/ps.dat");
    EXPECT_TRUE(m->Fichiers[1].U);
    // The decoded result must also pass validation, which shows that the two steps agree on an
    // ordinary manifest.
    EXPECT_TRUE(m->Valider()) << texteErreur(m->Valider());

    // Nothing is mandatory for the decoder: an empty object gives zero, unset and empty members,
    // and whether they are acceptable is left to Valider.
    auto vide = decoderManifeste("{}");
    ASSERT_TRUE(vide);
    EXPECT_EQ(vide->Format, 0);
    EXPECT_FALSE(vide->Launcher);
    EXPECT_FALSE(vide->Paquet);
    EXPECT_TRUE(vide->Fichiers.empty());
}

// The writer gives back, byte for byte, the compact form of what it reads:
// every member in order, and the optional ones only when set.
TEST(Manifeste, EcritureRelue) {
    // The second document shows the minimum: "date", "nom" and "fichiers" are written even when
    // empty, while "libelle", "arguments", "dossier", "launcher", "paquet" and "miroirs"
    // disappear, as do "z" and "u" in an entry. Accented letters stay as UTF-8, whereas a quote is
    // escaped. In the last document "a" and "c" share a hash, so the one index stored for it is
    // written twice.
    const std::vector<std::string> documents = {
        R"({"format":1,"version":42,"date":"2026-12-01","nom":"Hiver","libelle":"1.4 é \"x\"",)"
        R"("lancer":{"exe":"Bin/Jeu.exe","arguments":["-a","b c"],"dossier":"Bin"},)"
        R"("launcher":{"h":")" + h1 + R"(","t":123,"z":45},)"
        R"("paquet":{"chemin":"paquet/jeu.zip","version":3,"h":")" + h2 + R"(","t":999},)"
        R"("miroirs":["https://m1.example/jeu/","http://m2.example/"],)"
        R"("fichiers":[{"c":"Bin/Jeu.exe","h":")" + h1 + R"(","t":10,"z":4},)"
        R"({"c":"Data/Etc/ps.dat","h":")" + h2 + R"(","t":0,"u":true}]})",
        R"({"format":1,"version":1,"date":"","nom":"","lancer":{"exe":"a"},"fichiers":[]})",
        R"({"format":1,"version":7,"date":"","nom":"Été","lancer":{"exe":"Données/à b.exe"},)"
        R"("fichiers":[{"c":"Données/à b.exe","h":")" + h1 + R"(","t":12}]})",
        // An index in every entry of its content, none in the others.
        R"({"format":1,"version":1,"date":"","nom":"","lancer":{"exe":"a"},"fichiers":[)"
        R"({"c":"a","h":")" + h1 + R"(","t":9000000,"z":8000000,"index":{"h":")" + h2 + R"(","t":4000,"hh":")" +
            h2 + R"(","th":84}},{"c":"b","h":")" + h2 + R"(","t":1},{"c":"c","h":")" + h1 +
            R"(","t":9000000,"z":8000000,"u":true,"index":{"h":")" + h2 + R"(","t":4000,"hh":")" + h2 + R"(","th":84}}]})",
    };
    for (const auto& json : documents) {
        auto m = decoderManifeste(json);
        ASSERT_TRUE(m) << texteErreur(m);
        // Comparing the text, not the fields, also fixes the member order, the escapes and the
        // absence of spaces.
        EXPECT_EQ(ecrireManifeste(*m), json);
    }
}

TEST(Manifeste, DecodageClesEtValeurs) {
    // Case-insensitive keys, unknown keys with nested values ignored (also a
    // known name inside an unknown value), repeated keys replacing earlier ones.
    auto m = decoderManifeste(R"({"FORMAT":1,"Version":3,"inconnu":{"version":9,"x":[1,{"format":2}],"fichiers":[]},
      "LANCER":{"EXE":"a.exe","Arguments":["x"],"autre":[[[]]]},"Fichiers":[{"C":"a","H":"h","T":1,"Z":2,"U":true,"w":{}}],
      "version":5,"lancer":{"dossier":"d"},"\u0076ersion":6})");
    ASSERT_TRUE(m) << texteErreur(m);
    EXPECT_EQ(m->Format, 1);
    EXPECT_EQ(m->Version, 6);
    EXPECT_EQ(m->Lancer.Exe, "");  // the second "lancer" replaced the first whole
    EXPECT_TRUE(m->Lancer.Arguments.empty());
    EXPECT_EQ(m->Lancer.Dossier, "d");
    ASSERT_EQ(m->Fichiers.size(), 1u);
    EXPECT_EQ(m->Fichiers[0].C, "a");
    // Far too short for a hash, yet kept as it is, because the decoder does not look at the form
    // of hashes.
    EXPECT_EQ(m->Fichiers[0].H, "h");
    EXPECT_EQ(m->Fichiers[0].T, 1);
    EXPECT_EQ(m->Fichiers[0].Z, 2);
    EXPECT_TRUE(m->Fichiers[0].U);

    // null: a scalar keeps its value, an optional object goes, a list empties,
    // a list element is an empty one.
    auto n = decoderManifeste(R"({"version":4,"version":null,"launcher":{"h":"x"},"launcher":null,
      "fichiers":[{"c":"a"}],"fichiers":null,"lancer":{"arguments":["a",null]},"paquet":null,"nom":null})");
    ASSERT_TRUE(n) << texteErreur(n);
    // The null comes after the 4 and leaves it in place, whereas the launcher read just before its
    // own null is discarded.
    EXPECT_EQ(n->Version, 4);
    EXPECT_FALSE(n->Launcher);
    EXPECT_TRUE(n->Fichiers.empty());
    EXPECT_EQ(n->Lancer.Arguments, (std::vector<std::string>{"a", ""}));
    auto e = decoderManifeste(R"({"fichiers":[null,{"c":"b"}]})");
    ASSERT_TRUE(e);
    // The null element still takes a place in the list, so "b" remains the second entry.
    ASSERT_EQ(e->Fichiers.size(), 2u);
    EXPECT_EQ(e->Fichiers[0].C, "");
    EXPECT_EQ(e->Fichiers[1].C, "b");

    // A file's index: keys in any case, before or after the entry's hash,
    // removed by null, and dropped with a replaced list.
    auto x = decoderManifeste(R"({"fichiers":[{"INDEX":{"H":"i","Th":3,"hH":"j","t":4,"z":{}},"h":"a"},)"
                              R"({"h":"b","index":{"h":"k"},"index":null},{"h":"c","index":{"h":"l"}}],)"
                              R"("fichiers":[{"h":"d","index":{"h":"m","t":1}},{"h":"e"}]})");
    ASSERT_TRUE(x) << texteErreur(x);
    // The first list had given indexes to "a" and "c". Replacing the list must clear those too, or
    // the map would describe files that are no longer listed. "e" has no index and so gets no
    // element in the map.
    EXPECT_EQ(x->Index, (std::unordered_map<std::string, IndexFichier>{{"d", IndexFichier{"m", 1, "", 0}}}));
    auto y = decoderManifeste(R"({"fichiers":[{"INDEX":{"H":"i","Th":3,"hH":"j","t":4,"z":{}},"h":"a"},)"
                              R"({"h":"b","index":{"h":"k"},"index":null}]})");
    ASSERT_TRUE(y) << texteErreur(y);
    // The index of "a" arrives before the hash that serves as its key, so it has to be held until
    // the entry's hash is known. The values are hash, size, upper hash and upper size, whatever
    // the order in the text; "b" lost its index to the null.
    EXPECT_EQ(y->Index, (std::unordered_map<std::string, IndexFichier>{{"a", IndexFichier{"i", 4, "j", 3}}}));

    // Integers at the edges of the int64 range.
    auto bornes = decoderManifeste(R"({"version":9223372036854775807,"format":-9223372036854775808,
      "fichiers":[{"t":-0}]})");
    ASSERT_TRUE(bornes) << texteErreur(bornes);
    // The largest value must be read exactly, without a detour through a floating-point number,
    // which would round it. One more is refused in DocumentsIllisibles.
    EXPECT_EQ(bornes->Version, INT64_MAX);
    EXPECT_EQ(bornes->Format, INT64_MIN);
}

// The mirrors are a list of texts; a launcher that predates the key takes
// it, like any unknown key, for nothing: the rest of the manifest reads the
// same either way.
TEST(Manifeste, MiroirsLusOuIgnores) {
    // The members common to both readings, without outer braces, so that a mirrors member can be
    // put in front of them.
    const std::string reste = R"("format":1,"version":3,"lancer":{"exe":"a.exe"},"fichiers":[{"c":"a.exe","h":")" + h1 +
                              R"(","t":1}])";
    struct Cas {
        std::string miroirs;
        std::vector<std::string> attendus;
    };
    // A repeated key replaces the list instead of extending it: "x" then "y" leaves "y". The texts
    // are not checked as addresses at this stage. The last case has an unknown key holding
    // objects, which is skipped whole, whatever its value contains.
    const Cas cas[] = {
        {R"("miroirs":["https://a/","http://b"])", {"https://a/", "http://b"}},
        {R"("Miroirs":["x"],"miroirs":["y"])", {"y"}},
        {R"("miroirs":["a",null])", {"a", ""}},
        {R"("miroirs":null)", {}},
        {R"("miroirs-futurs":[{"url":"https://c/"}])", {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.miroirs);
        auto avec = decoderManifeste("{" + c.miroirs + "," + reste + "}");
        // The same manifest without mirrors serves as the reference for the comparisons below.
        auto sans = decoderManifeste("{" + reste + "}");
        ASSERT_TRUE(avec) << texteErreur(avec);
        ASSERT_TRUE(sans);
        EXPECT_EQ(avec->Miroirs, c.attendus);
        EXPECT_EQ(avec->Version, sans->Version);
        EXPECT_EQ(avec->Lancer.Exe, sans->Lancer.Exe);
        ASSERT_EQ(avec->Fichiers.size(), 1u);
        EXPECT_EQ(avec->Fichiers[0].H, sans->Fichiers[0].H);
    }
    // A number in the list fails the whole decoding instead of being skipped; the error must at
    // least name the key.
    auto mauvais = decoderManifeste(R"({"miroirs":["a",3]})");
    ASSERT_FALSE(mauvais);
    EXPECT_NE(mauvais.error().texte().find("\"miroirs\""), std::string::npos) << mauvais.error().texte();
}

TEST(Manifeste, DocumentsIllisibles) {
    struct Cas {
        std::string json;
        std::string message;
    };
    // Offsets count bytes from zero: in {"a":1,} the closing brace, found where a name was due, is
    // byte 7. Integers must be written plainly, so 1e2 is refused although its value is whole, and
    // the message repeats the number as written. A wrong member value and a wrong list element
    // have different messages. The strings with a null byte need their explicit length, or they
    // would be cut short before reaching the parser.
    const std::vector<Cas> cas = {
        {R"({"version":1.0})", "nombre entier invalide pour \"version\" : 1.0"},
        {R"({"version":1e2})", "nombre entier invalide pour \"version\" : 1e2"},
        {R"({"fichiers":[{"t":9223372036854775808}]})", "nombre entier invalide pour \"t\" : 9223372036854775808"},
        {R"({"format":-9223372036854775809})", "nombre entier invalide pour \"format\" : -9223372036854775809"},
        {R"({"version":"1"})", "valeur de type inattendu pour \"version\""},
        {R"({"nom":1})", "valeur de type inattendu pour \"nom\""},
        {R"({"fichiers":[{"u":1}]})", "valeur de type inattendu pour \"u\""},
        {R"({"fichiers":[{"c":true}]})", "valeur de type inattendu pour \"c\""},
        {R"({"fichiers":{}})", "valeur de type inattendu pour \"fichiers\""},
        {R"({"fichiers":["a"]})", "élément de type inattendu dans \"fichiers\""},
        {R"({"fichiers":[[]]})", "élément de type inattendu dans \"fichiers\""},
        {R"({"lancer":[]})", "valeur de type inattendu pour \"lancer\""},
        {R"({"lancer":{"arguments":"a"}})", "valeur de type inattendu pour \"arguments\""},
        {R"({"lancer":{"arguments":[1]}})", "élément de type inattendu dans \"arguments\""},
        {R"({"launcher":"x"})", "valeur de type inattendu pour \"launcher\""},
        {R"({"paquet":{"t":"5"}})", "valeur de type inattendu pour \"t\""},
        {R"({"fichiers":[{"index":[]}]})", "valeur de type inattendu pour \"index\""},
        {R"({"fichiers":[{"index":{"th":"1"}}]})", "valeur de type inattendu pour \"th\""},
        {R"([])", "le manifeste n'est pas un objet JSON"},
        {R"(null)", "le manifeste n'est pas un objet JSON"},
        {R"("x")", "le manifeste n'est pas un objet JSON"},
        {"", "JSON invalide à l'octet 0 : document vide"},
        {R"({"a":1,})", "JSON invalide à l'octet 7 : nom de membre attendu"},
        {"{} {}", "JSON invalide à l'octet 3 : contenu après la fin du document"},
        {std::string("{}\0{}", 5), "JSON invalide à l'octet 2 : contenu après la fin du document"},
        {std::string("{\"nom\":\"a\0\"}", 11), "JSON invalide à l'octet 9 : guillemet fermant manquant"},
        {"{\"nom\":\"\xff\"}", "JSON invalide à l'octet 8 : UTF-8 invalide"},
        {"{\"nom\":\"\\n\xff\"}", "JSON invalide à l'octet 10 : UTF-8 invalide"},
        {R"({"nom":"abc)", "JSON invalide à l'octet 11 : guillemet fermant manquant"},
        {R"({"nom":"a\)", "JSON invalide à l'octet 9 : échappement invalide"},
        {R"({"version":12)", "JSON invalide à l'octet 13 : virgule ou accolade fermante attendue"},
        {"\xef\xbb\xbf{}", "JSON invalide à l'octet 0 : valeur invalide"},
    };
    // A document that decoded by mistake would give an empty text here and fail the comparison,
    // with the quoted JSON to identify it.
    for (const auto& c : cas) EXPECT_EQ(texteErreur(decoderManifeste(c.json)), c.message) << citer(c.json);
}

TEST(Manifeste, JSONTestSuite) {
    const std::string dossier = dossierCorpus() + "/JSONTestSuite/test_parsing";
    std::error_code ec;
    // Passing through UTF-16 keeps a non-ASCII folder name intact whatever the narrow code page.
    // With the error code, a missing folder does not throw and is reported by the assertion that
    // follows.
    std::filesystem::directory_iterator it(std::filesystem::path(utf8VersUtf16(dossier)), ec);
    ASSERT_FALSE(ec) << "corpus introuvable : " << dossier;
    int n = 0, y = 0;
    for (const auto& entree : it) {
        // u8string gives char8_t characters, which do not convert to std::string, so the bytes are
        // copied one by one.
        auto u8 = entree.path().filename().u8string();
        std::string nom(u8.begin(), u8.end());
        auto u8complet = entree.path().u8string();
        std::string json = lireFichierTest(std::string(u8complet.begin(), u8complet.end()));
        auto m = decoderManifeste(json);  // must return, whatever the document
        // In this corpus the prefix gives the expected result: "n_" must be refused, "y_"
        // accepted, and "i_" is left to the parser. The last group is still decoded above, to show
        // that the call returns.
        if (nom.starts_with("n_")) {
            EXPECT_FALSE(m) << nom;
            ++n;
        } else if (nom.starts_with("y_") && json.find_first_not_of(" \t\r\n") != std::string::npos &&
                   json[json.find_first_not_of(" \t\r\n")] == '{') {
            // Valid documents whose top value is not an object are left out, because the decoder
            // refuses them as manifests. The condition looks for a non-blank byte before indexing,
            // since a blank document would give npos.
            EXPECT_TRUE(m) << nom << " : " << texteErreur(m);
            ++y;
        }
        // The verdict is ignored: what matters is that validation copes with whatever odd content
        // was decoded.
        if (m) m->Valider();
    }
    // Without these minimums, an empty or wrongly filtered folder would let the test pass having
    // checked nothing.
    EXPECT_GT(n, 150);
    EXPECT_GT(y, 10);
}
