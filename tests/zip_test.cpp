// The zip reader against archives made by real tools (Info-ZIP zip, 7-Zip,
// Python's zipfile) and damaged copies of them. They are made before the
// tests by scripts/tests/fabriquer-archives.sh into the folder named by
// KAVRI_ARCHIVES_TEST; without it these tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "maj/zip.hpp"
#include "plateforme/fichiers.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

std::string dossierArchives() {
    const char* d = std::getenv("KAVRI_ARCHIVES_TEST");
    return d != nullptr ? d : "";
}

#define EXIGER_ARCHIVES()                                                                      \
    if (dossierArchives().empty()) GTEST_SKIP() << "KAVRI_ARCHIVES_TEST absent : lancer "      \
                                                   "scripts/tests/fabriquer-archives.sh DOSSIER"

std::string attendu(const std::string& nom) {
    auto r = plateforme::lireFichier(dossierArchives() + "/attendu/" + nom, 64 << 20);
    return r ? *r : "<illisible>";
}

// The whole content of an entry, read through a buffer of `morceau` bytes.
Resultat<std::string> lireEntree(const ArchiveZip& a, const EntreeZip& e, std::size_t morceau = 65537) {
    auto l = a.ouvrirEntree(e);
    if (!l) return echec(l.error());
    std::string contenu;
    std::vector<char> tampon(morceau);
    for (;;) {
        auto n = l->lire(tampon.data(), tampon.size());
        if (!n) return echec(n.error());
        if (*n == 0) return contenu;
        contenu.append(tampon.data(), *n);
        if (contenu.size() > (64u << 20)) return echec("trop de données");
    }
}

Resultat<ArchiveZip> ouvrir(const std::string& nom) { return ArchiveZip::ouvrir(dossierArchives() + "/" + nom); }

const EntreeZip* trouver(const ArchiveZip& a, const std::string& nom) {
    for (const auto& e : a.Entrees())
        if (e.Nom == nom) return &e;
    return nullptr;
}

}  // namespace

// Every entry of every archive reads back as the file that went in, names
// exactly as written (letter case and UTF-8 bytes kept).
TEST(ZipLecture, ArchivesDOutilsReels) {
    EXIGER_ARCHIVES();
    const std::vector<std::string> fichiers = {"texte.txt", "aleatoire.bin", "vide.txt", "Data/Sous/Casse.TXT",
                                               "Data/\xC3\xA9t\xC3\xA9.txt"};
    struct Cas {
        std::string archive;
        std::vector<std::string> noms;  // expected, in central-directory order when ordonne
        bool ordonne;
        int methodeTexte;  // method of texte.txt
    };
    const std::vector<std::string> tous = {"texte.txt", "aleatoire.bin", "vide.txt", "Data/", "Data/Sous/",
                                           "Data/Sous/Casse.TXT", "Data/\xC3\xA9t\xC3\xA9.txt"};
    const Cas cas[] = {
        {"infozip.zip", tous, true, 8},
        {"infozip-stocke.zip", tous, true, 0},
        {"7zip.zip", tous, false, 8},
        {"7zip-stocke.zip", {"texte.txt", "aleatoire.bin"}, false, 0},
        {"python-zip64.zip", {"texte.txt", "aleatoire.bin", "vide.txt"}, true, 8},
        {"python-zip64-local.zip", {"texte.txt", "aleatoire.bin"}, true, 8},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.archive);
        auto a = ouvrir(c.archive);
        ASSERT_TRUE(a) << a.error().texte();
        std::vector<std::string> noms;
        for (const auto& e : a->Entrees()) noms.push_back(e.Nom);
        if (c.ordonne) {
            EXPECT_EQ(noms, c.noms);
        } else {
            std::sort(noms.begin(), noms.end());
            auto voulus = c.noms;
            std::sort(voulus.begin(), voulus.end());
            EXPECT_EQ(noms, voulus);
        }
        for (const auto& e : a->Entrees()) {
            SCOPED_TRACE(e.Nom);
            EXPECT_EQ(e.Dossier, e.Nom.back() == '/');
            auto contenu = lireEntree(*a, e);
            ASSERT_TRUE(contenu) << contenu.error().texte();
            if (e.Dossier) {
                EXPECT_EQ(*contenu, "");
                continue;
            }
            EXPECT_EQ(e.Taille, static_cast<std::int64_t>(contenu->size()));
            EXPECT_TRUE(*contenu == attendu(e.Nom)) << "contenu différent";
        }
        const EntreeZip* t = trouver(*a, "texte.txt");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Methode, c.methodeTexte);
        EXPECT_EQ(t->Taille, static_cast<std::int64_t>(attendu("texte.txt").size()));
        EXPECT_EQ(t->Crc, 0x3eb4f877u);
    }
}

// A stream written to a pipe: sizes and CRC-32 only in the data descriptor
// and the central directory; Zip64 fields in the local header.
TEST(ZipLecture, DescripteurDeDonnees) {
    EXIGER_ARCHIVES();
    auto a = ouvrir("infozip-flux.zip");
    ASSERT_TRUE(a) << a.error().texte();
    ASSERT_EQ(a->Entrees().size(), 1u);
    const auto& e = a->Entrees()[0];
    EXPECT_EQ(e.Nom, "-");
    EXPECT_NE(e.Drapeaux & 0x0008, 0);
    for (std::size_t morceau : {std::size_t{1} << 20, std::size_t{4093}}) {
        auto contenu = lireEntree(*a, e, morceau);
        ASSERT_TRUE(contenu) << contenu.error().texte();
        EXPECT_TRUE(*contenu == attendu("texte.txt"));
    }
}

// 70,000 entries: the count of the Zip64 end record, beyond 16 bits.
TEST(ZipLecture, Zip64PlusDe65535Entrees) {
    EXIGER_ARCHIVES();
    auto a = ouvrir("python-70000.zip");
    ASSERT_TRUE(a) << a.error().texte();
    ASSERT_EQ(a->Entrees().size(), 70000u);
    for (std::size_t i : {0u, 65535u, 65536u, 69999u}) {
        const auto& e = a->Entrees()[i];
        char nom[16];
        std::snprintf(nom, sizeof nom, "f/%05zu", i);
        EXPECT_EQ(e.Nom, nom);
        auto contenu = lireEntree(*a, e);
        ASSERT_TRUE(contenu) << contenu.error().texte();
        EXPECT_EQ(*contenu, std::to_string(i));
    }
}

// Two readers of the same archive open at once do not disturb each other.
TEST(ZipLecture, DeuxLecteursEntrelaces) {
    EXIGER_ARCHIVES();
    auto a = ouvrir("infozip.zip");
    ASSERT_TRUE(a) << a.error().texte();
    auto l1 = a->ouvrirEntree(*trouver(*a, "texte.txt"));
    auto l2 = a->ouvrirEntree(*trouver(*a, "aleatoire.bin"));
    ASSERT_TRUE(l1 && l2);
    std::string s1, s2;
    char tampon[10000];
    bool fini1 = false, fini2 = false;
    while (!fini1 || !fini2) {
        for (auto [l, s, fini] : {std::tuple{&*l1, &s1, &fini1}, std::tuple{&*l2, &s2, &fini2}}) {
            if (*fini) continue;
            auto n = l->lire(tampon, sizeof tampon);
            ASSERT_TRUE(n) << n.error().texte();
            *fini = *n == 0;
            s->append(tampon, *n);
        }
    }
    EXPECT_TRUE(s1 == attendu("texte.txt"));
    EXPECT_TRUE(s2 == attendu("aleatoire.bin"));
}

// Archives that cannot be read at all.
TEST(ZipErreurs, ArchiveIllisible) {
    EXIGER_ARCHIVES();
    const std::map<std::string, std::string> cas = {
        {"tronque.zip", "fin du répertoire central introuvable"},
        {"repertoire-tronque.zip", "répertoire central hors du fichier"},
        {"nombre-faux.zip", "répertoire central"},
        {"attendu/texte.txt", "fin du répertoire central introuvable"},
        {"attendu/vide.txt", "fichier trop court"},
        {"absente.zip", "introuvable"},
    };
    for (const auto& [nom, message] : cas) {
        SCOPED_TRACE(nom);
        auto a = ouvrir(nom);
        ASSERT_FALSE(a);
        EXPECT_NE(a.error().texte().find(message), std::string::npos) << a.error().texte();
    }
}

// Entries that open or read with an error while the rest of the archive
// stays readable; the content never goes beyond the declared size.
TEST(ZipErreurs, EntreeEndommagee) {
    EXIGER_ARCHIVES();
    struct Cas {
        std::string archive, entree, message;
    };
    const Cas cas[] = {
        {"crc-stocke.zip", "texte.txt", "CRC-32 incorrect"},
        {"crc-deflate.zip", "texte.txt", ""},  // invalid deflate data or a wrong CRC-32
        {"plus-long-que-declare.zip", "texte.txt", "dépasse sa taille déclarée"},
        {"plus-court-que-declare.zip", "texte.txt", "plus courte que sa taille déclarée (2548890/2548891 octets)"},
        {"local-different.zip", "texte.txt", "en-tête local différent du répertoire central (nom)"},
        {"infozip-bzip2.zip", "texte.txt", "méthode de compression 12 non prise en charge"},
        {"infozip-chiffre.zip", "texte.txt", "entrée chiffrée"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.archive);
        auto a = ouvrir(c.archive);
        ASSERT_TRUE(a) << a.error().texte();
        const EntreeZip* e = trouver(*a, c.entree);
        ASSERT_NE(e, nullptr);
        auto contenu = lireEntree(*a, *e);
        ASSERT_FALSE(contenu);
        EXPECT_NE(contenu.error().texte().find(c.message), std::string::npos) << contenu.error().texte();
        for (const auto& autre : a->Entrees()) {
            if (autre.Nom == c.entree || autre.Dossier || c.archive.starts_with("infozip-")) continue;
            auto r = lireEntree(*a, autre);
            EXPECT_TRUE(r && *r == attendu(autre.Nom)) << autre.Nom;
        }
    }
    // After an error the reader keeps failing and never yields more.
    auto a = ouvrir("crc-stocke.zip");
    ASSERT_TRUE(a);
    auto l = a->ouvrirEntree(*trouver(*a, "texte.txt"));
    ASSERT_TRUE(l);
    std::vector<char> tampon(1 << 20);
    std::int64_t total = 0;
    for (;;) {
        auto n = l->lire(tampon.data(), tampon.size());
        if (!n) break;
        ASSERT_GT(*n, 0u) << "fin sans erreur";
        total += static_cast<std::int64_t>(*n);
    }
    EXPECT_EQ(total, static_cast<std::int64_t>(attendu("texte.txt").size()));
    EXPECT_FALSE(l->lire(tampon.data(), tampon.size()));
}

// The positioned read the reader is built on: any offset, in any order,
// nothing at or beyond the end.
TEST(ZipFichier, LectureAPosition) {
    const std::string chemin = plateforme::dossierTemporaire().value() + "/kavri-lirea-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bin";
    ASSERT_TRUE(plateforme::ecrireFichier(chemin, "0123456789"));
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    ASSERT_TRUE(f);
    char t[8];
    auto n = f->lireA(7, t, sizeof t);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(t, *n), "789");
    n = f->lireA(2, t, 3);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(t, *n), "234");
    EXPECT_EQ(f->lireA(10, t, sizeof t).value_or(99), 0u);
    EXPECT_EQ(f->lireA(1 << 30, t, sizeof t).value_or(99), 0u);
    EXPECT_FALSE(f->lireA(-1, t, sizeof t));
    (void)f->fermer();
    (void)plateforme::supprimer(chemin);
}
