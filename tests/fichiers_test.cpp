#include <limits>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <utility>

#include "support/dossier_jeu.hpp"
#include "plateforme/fichiers.hpp"
#include "support/systeme.hpp"

using namespace kavri;
using namespace kavri::plateforme;
namespace fs = std::filesystem;

namespace {

// UTF-8 text <-> std::filesystem::path without the narrow (ANSI on Windows) route.
using essai::versChemin;
using essai::depuisChemin;

// Names that go through every call: Latin with accents, Cyrillic, CJK.
const std::string nomsNonAscii[] = {"données é.txt", "Привет мир", "日本語"};

// A scratch folder with non-ASCII characters in its own name, under the
// system's temporary folder, removed at the end.
class Fichiers : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device alea;
        racine_ = depuisChemin(fs::temp_directory_path()) + "/kavri-essai-é-Ж-" + std::to_string(alea());
        fs::create_directory(versChemin(racine_));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(versChemin(racine_), ec);
    }
    std::string chemin(const std::string& nom) const { return racine_ + "/" + nom; }
    std::string racine_;
};

std::string lire(const std::string& chemin) {
    auto r = lireFichier(chemin, 1 << 20);
    return r ? *r : "<erreur : " + r.error().texte() + ">";
}

}  // namespace

using FichiersChemins = Fichiers;

TEST_F(FichiersChemins, NonAsciiATraversChaqueAppel) {
    for (const auto& nom : nomsNonAscii) {
        SCOPED_TRACE(nom);
        const std::string dossier = chemin(nom + " dossier/" + nom);
        const std::string fichier = dossier + "/" + nom;
        const std::string renomme = dossier + "/" + nom + " (2)";
        ASSERT_TRUE(creerDossiers(dossier)) << dossier;
        ASSERT_TRUE(ecrireFichier(fichier, nom));
        // The system sees the same name: nothing went through an 8-bit code page.
        EXPECT_TRUE(fs::is_regular_file(versChemin(fichier)));
        EXPECT_EQ(lire(fichier), nom);

        auto info = infoFichier(fichier);
        ASSERT_TRUE(info) << info.error().texte();
        EXPECT_EQ(info->taille, static_cast<std::int64_t>(nom.size()));
        EXPECT_FALSE(info->dossier);
        EXPECT_TRUE(existe(dossier));

        auto liste = listerDossier(dossier);
        ASSERT_TRUE(liste);
        ASSERT_EQ(liste->size(), 1u);
        EXPECT_EQ((*liste)[0].nom, nom);

        ASSERT_TRUE(changerLectureSeule(fichier, true));
        EXPECT_EQ(lectureSeuleSysteme(fichier), 1);
        ASSERT_TRUE(changerMode(fichier, 0644));
        EXPECT_EQ(lectureSeuleSysteme(fichier), 0);

        ASSERT_TRUE(renommer(fichier, renomme));
        EXPECT_TRUE(fs::exists(versChemin(renomme)));
        auto f = Fichier::creerUnique(dossier, nom, nom);
        ASSERT_TRUE(f);
        EXPECT_TRUE(fs::exists(versChemin(f->chemin())));
        ASSERT_TRUE(f->fermer());
        ASSERT_TRUE(supprimer(f->chemin()));
        ASSERT_TRUE(supprimer(renomme));
        ASSERT_TRUE(supprimer(dossier));
        ASSERT_TRUE(supprimerTout(chemin(nom + " dossier")));
        EXPECT_FALSE(fs::exists(versChemin(chemin(nom + " dossier"))));
    }
}

TEST_F(FichiersChemins, CreerDossiersAvecSeparateursEtExistants) {
    for (const auto& sep : separateursSysteme()) {
        SCOPED_TRACE(sep);
        const std::string profond = racine_ + sep + "a" + sep + "é" + sep + "c" + sep;
        ASSERT_TRUE(creerDossiers(profond));
        EXPECT_TRUE(fs::is_directory(versChemin(racine_ + "/a/é/c")));
        EXPECT_TRUE(creerDossiers(profond)) << "an existing folder is fine";
        ASSERT_TRUE(supprimerTout(racine_ + sep + "a"));
    }
    // Mixed separators in one path.
    if (separateursSysteme().size() > 1) {
        ASSERT_TRUE(creerDossiers(racine_ + "\\x/y\\z"));
        EXPECT_TRUE(fs::is_directory(versChemin(racine_ + "/x/y/z")));
    }
    ASSERT_TRUE(ecrireFichier(chemin("fichier"), "x"));
    auto r = creerDossiers(chemin("fichier/sous"));
    ASSERT_FALSE(r) << "a file stands where a parent folder should be";
    EXPECT_EQ(r.error().texte().rfind(chemin("fichier/sous") + " : ", 0), 0u) << r.error().texte();
    EXPECT_FALSE(creerDossiers(chemin("fichier")));
}

TEST_F(FichiersChemins, DossierTemporaire) {
    auto d = dossierTemporaire();
    ASSERT_TRUE(d);
    ASSERT_FALSE(d->empty());
    EXPECT_NE(d->back(), '/');
    EXPECT_NE(d->back(), '\\');
    std::string attendu = depuisChemin(fs::temp_directory_path());
    while (attendu.size() > 1 && (attendu.back() == '/' || attendu.back() == '\\')) attendu.pop_back();
    EXPECT_EQ(*d, attendu);
}

using FichiersInfo = Fichiers;

TEST_F(FichiersInfo, AbsentReconnuParIdentite) {
    ASSERT_TRUE(ecrireFichier(chemin("fichier"), "x"));
    for (const std::string& absent : {chemin("manque"), chemin("manque/sous"), chemin("fichier/sous")}) {
        SCOPED_TRACE(absent);
        auto r = infoFichier(absent);
        ASSERT_FALSE(r);
        EXPECT_TRUE(estAbsent(r.error())) << r.error().texte();
        EXPECT_EQ(r.error().texte().rfind(absent + " : ", 0), 0u) << r.error().texte();
        EXPECT_FALSE(existe(absent));
        auto s = supprimer(absent);
        ASSERT_FALSE(s);
        EXPECT_TRUE(estAbsent(s.error()));
        EXPECT_TRUE(estAbsent(Fichier::ouvrir(absent, Fichier::Mode::lecture).error()));
        EXPECT_TRUE(estAbsent(lireFichier(absent, 10).error()));
        EXPECT_TRUE(estAbsent(listerDossier(absent).error()));
    }
    // An error that is not an absence, even with the word in its text.
    ASSERT_TRUE(creerDossiers(chemin("plein/sous")));
    auto r = supprimer(chemin("plein"));
    ASSERT_FALSE(r);
    EXPECT_FALSE(estAbsent(r.error())) << r.error().texte();
    EXPECT_FALSE(estAbsent(Erreur("fichier introuvable")));
}

TEST_F(FichiersInfo, TailleDossierEtMtimeEnNanosecondes) {
    using namespace std::chrono;
    auto maintenant = [] { return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count(); };
    const std::int64_t avant = maintenant();
    ASSERT_TRUE(ecrireFichier(chemin("f"), std::string(12345, 'z')));
    const std::int64_t apres = maintenant();

    auto info = infoFichier(chemin("f"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->taille, 12345);
    EXPECT_FALSE(info->dossier);
    EXPECT_EQ(info->mtimeNs, mtimeSysteme(chemin("f")));
    // Same epoch and unit as the wall clock (file systems may round a little).
    EXPECT_GT(info->mtimeNs, avant - 2'000'000'000);
    EXPECT_LT(info->mtimeNs, apres + 2'000'000'000);

    auto dossier = infoFichier(racine_);
    ASSERT_TRUE(dossier);
    EXPECT_TRUE(dossier->dossier);
    EXPECT_EQ(dossier->mtimeNs, mtimeSysteme(racine_));
}

TEST_F(FichiersInfo, LectureSeule) {
    const std::string f = chemin("protégé");
    ASSERT_TRUE(ecrireFichier(f, "x"));
    struct Etape {
        const char* quoi;
        Statut (*faire)(const std::string&);
        bool attendu;
    } etapes[] = {
        {"changerLectureSeule(true)", [](const std::string& c) { return changerLectureSeule(c, true); }, true},
        {"changerLectureSeule(false)", [](const std::string& c) { return changerLectureSeule(c, false); }, false},
        {"changerMode(0444)", [](const std::string& c) { return changerMode(c, 0444); }, true},
        {"changerMode(0644)", [](const std::string& c) { return changerMode(c, 0644); }, false},
        {"changerMode(0400)", [](const std::string& c) { return changerMode(c, 0400); }, true},
        {"changerMode(0666)", [](const std::string& c) { return changerMode(c, 0666); }, false},
    };
    for (const auto& e : etapes) {
        SCOPED_TRACE(e.quoi);
        ASSERT_TRUE(e.faire(f));
        auto info = infoFichier(f);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->lectureSeule, e.attendu);
        EXPECT_EQ(lectureSeuleSysteme(f), e.attendu ? 1 : 0);
    }
    EXPECT_TRUE(estAbsent(changerLectureSeule(chemin("manque"), true).error()));
}

using FichiersRenommer = Fichiers;

TEST_F(FichiersRenommer, RemplaceLaCible) {
    ASSERT_TRUE(ecrireFichier(chemin("source"), "nouveau"));
    ASSERT_TRUE(ecrireFichier(chemin("cible é"), "ancien contenu plus long"));
    ASSERT_TRUE(renommer(chemin("source"), chemin("cible é")));
    EXPECT_EQ(lire(chemin("cible é")), "nouveau");
    EXPECT_FALSE(existe(chemin("source")));

    auto r = renommer(chemin("source"), chemin("cible é"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(estAbsent(r.error()));
    EXPECT_EQ(lire(chemin("cible é")), "nouveau") << "a failed rename leaves the target alone";
}

TEST_F(FichiersRenommer, FichierOuvertEnLecture) {
    // A reader does not stop the file from being moved or deleted.
    ASSERT_TRUE(ecrireFichier(chemin("lu"), "contenu"));
    auto f = Fichier::ouvrir(chemin("lu"), Fichier::Mode::lecture);
    ASSERT_TRUE(f);
    ASSERT_TRUE(renommer(chemin("lu"), chemin("déplacé")));
    char tampon[16];
    auto n = f->lire(tampon, sizeof tampon);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(tampon, *n), "contenu");
    EXPECT_TRUE(supprimer(chemin("déplacé")));
}

using FichiersSupprimer = Fichiers;

TEST_F(FichiersSupprimer, ToutRecursivement) {
    const std::string arbre = chemin("arbre");
    ASSERT_TRUE(creerDossiers(arbre + "/a/b/Привет"));
    ASSERT_TRUE(creerDossiers(arbre + "/vide"));
    for (const char* f : {"/f", "/a/f", "/a/b/é", "/a/b/Привет/g"}) ASSERT_TRUE(ecrireFichier(arbre + f, f));
    ASSERT_TRUE(changerLectureSeule(arbre + "/a/b/é", true));

    // Links inside the tree are removed, never followed.
    const std::string dehors = chemin("dehors");
    ASSERT_TRUE(creerDossiers(dehors));
    ASSERT_TRUE(ecrireFichier(dehors + "/garde", "x"));
    const bool lien = creerLienDossier(dehors, arbre + "/a/lien");

    ASSERT_TRUE(supprimerTout(arbre));
    EXPECT_FALSE(fs::exists(versChemin(arbre)));
    if (lien) {
        EXPECT_EQ(lire(dehors + "/garde"), "x");
    }

    EXPECT_TRUE(supprimerTout(arbre)) << "an absent path is fine";
    EXPECT_TRUE(supprimerTout(chemin("manque/sous")));
    ASSERT_TRUE(ecrireFichier(chemin("seul"), "x"));
    EXPECT_TRUE(supprimerTout(chemin("seul"))) << "a lone file is deleted too";
    EXPECT_FALSE(existe(chemin("seul")));
}

TEST_F(FichiersSupprimer, FichierOuDossierVide) {
    ASSERT_TRUE(creerDossiers(chemin("d/e")));
    ASSERT_TRUE(ecrireFichier(chemin("d/f"), "x"));
    EXPECT_FALSE(supprimer(chemin("d"))) << "not empty";
    EXPECT_TRUE(supprimer(chemin("d/f")));
    EXPECT_TRUE(supprimer(chemin("d/e")));
    EXPECT_TRUE(supprimer(chemin("d")));
    EXPECT_FALSE(existe(chemin("d")));
}

using FichiersLister = Fichiers;

TEST_F(FichiersLister, EntreesSansPointNiPointPoint) {
    ASSERT_TRUE(creerDossiers(chemin("l/sous dossier")));
    ASSERT_TRUE(creerDossiers(chemin("l/Привет")));
    ASSERT_TRUE(ecrireFichier(chemin("l/é.txt"), ""));
    ASSERT_TRUE(ecrireFichier(chemin("l/.caché"), "x"));
    auto liste = listerDossier(chemin("l"));
    ASSERT_TRUE(liste);
    std::set<std::pair<std::string, bool>> obtenu;
    for (const auto& e : *liste) obtenu.insert({e.nom, e.dossier});
    std::set<std::pair<std::string, bool>> attendu = {
        {"sous dossier", true}, {"Привет", true}, {"é.txt", false}, {".caché", false}};
    EXPECT_EQ(obtenu, attendu);

    auto vide = listerDossier(chemin("l/sous dossier"));
    ASSERT_TRUE(vide);
    EXPECT_TRUE(vide->empty());
    EXPECT_FALSE(listerDossier(chemin("l/é.txt"))) << "a file is not a folder";
}

using FichiersLire = Fichiers;

TEST_F(FichiersLire, Plafond) {
    struct Cas {
        std::size_t taille;
        std::int64_t maximum;
        bool accepte;
    } cas[] = {
        {0, 0, true}, {1, 0, false}, {10, 10, true}, {11, 10, false}, {10, 9, false},
        {1 << 20, 1 << 20, true}, {(1 << 20) + 1, 1 << 20, false}, {300000, 1 << 30, true},
        {10, std::numeric_limits<std::int64_t>::max(), true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << c.taille << " octets, maximum " << c.maximum);
        std::string contenu(c.taille, '\0');
        for (std::size_t i = 0; i < contenu.size(); ++i) contenu[i] = static_cast<char>(i * 7);
        ASSERT_TRUE(ecrireFichier(chemin("f"), contenu));
        auto r = lireFichier(chemin("f"), c.maximum);
        ASSERT_EQ(r.has_value(), c.accepte) << (r ? "" : r.error().texte());
        if (r) {
            EXPECT_TRUE(*r == contenu);
        } else {
            EXPECT_EQ(r.error().texte().rfind(chemin("f") + " : ", 0), 0u) << r.error().texte();
        }
    }
    // A source that never ends is refused once the cap is passed, not read forever.
    if (auto sansFin = peripheriqueSansFin(); !sansFin.empty()) {
        EXPECT_FALSE(lireFichier(sansFin, 1000));
    }
}

using FichiersFichier = Fichiers;

TEST_F(FichiersFichier, ModesDOuverture) {
    const std::string f = chemin("journal é");
    {
        auto a = Fichier::ouvrir(f, Fichier::Mode::ajout);  // created when missing
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->ecrire("un\r\n", 4));
        ASSERT_TRUE(a->fermer());
    }
    for (const char* ligne : {"deux\r\n", "trois\r\n"}) {
        auto a = Fichier::ouvrir(f, Fichier::Mode::ajout);
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->ecrire(ligne, std::char_traits<char>::length(ligne)));
        ASSERT_TRUE(a->synchroniser());
        EXPECT_EQ(a->taille().value_or(-1), infoFichier(f)->taille);
    }  // closed by the destructor
    EXPECT_EQ(lire(f), "un\r\ndeux\r\ntrois\r\n");

    auto t = Fichier::ouvrir(f, Fichier::Mode::creerTronquer);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->taille().value_or(-1), 0);
    ASSERT_TRUE(t->ecrire("abc", 3));
    Fichier deplace = std::move(*t);
    EXPECT_EQ(deplace.chemin(), f);
    ASSERT_TRUE(deplace.fermer());
    EXPECT_FALSE(deplace.ecrire("x", 1)) << "a closed file refuses to write";
    EXPECT_FALSE(deplace.fermer());

    auto l = Fichier::ouvrir(f, Fichier::Mode::lecture);
    ASSERT_TRUE(l);
    char tampon[8];
    auto n = l->lire(tampon, sizeof tampon);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(tampon, *n), "abc");
    EXPECT_EQ(l->lire(tampon, sizeof tampon).value_or(99), 0u) << "0 at the end";
    EXPECT_FALSE(l->ecrire("x", 1)) << "opened for reading only";
}

TEST_F(FichiersFichier, DisquePleinSignale) {
    const std::string plein = peripheriquePlein();
    if (plein.empty()) GTEST_SKIP() << "no full device on this system";
    EXPECT_FALSE(ecrireFichier(plein, std::string(100000, 'x')));
    auto f = Fichier::ouvrir(plein, Fichier::Mode::creerTronquer);
    ASSERT_TRUE(f);
    auto r = f->ecrire("x", 1);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().texte().find("plus de place"), std::string::npos) << r.error().texte();
}

TEST_F(FichiersFichier, CreerUniqueNeReutiliseJamaisUnNom) {
    std::set<std::string> noms;
    for (int i = 0; i < 300; ++i) {
        auto f = Fichier::creerUnique(racine_, "0123456789abcdef-", ".copie");
        ASSERT_TRUE(f) << f.error().texte();
        ASSERT_TRUE(f->ecrire(std::to_string(i).data(), std::to_string(i).size()));
        ASSERT_TRUE(f->fermer());
        EXPECT_TRUE(noms.insert(f->chemin()).second) << f->chemin();

        std::string nom = depuisChemin(versChemin(f->chemin()).filename());
        ASSERT_GT(nom.size(), 23u) << nom;
        EXPECT_EQ(nom.substr(0, 17), "0123456789abcdef-");
        EXPECT_EQ(nom.substr(nom.size() - 6), ".copie");
        std::string milieu = nom.substr(17, nom.size() - 23);
        EXPECT_TRUE(std::all_of(milieu.begin(), milieu.end(), [](char c) { return c >= '0' && c <= '9'; })) << nom;
    }
    // Every file still holds what was written into it: none was opened twice.
    std::set<std::string> contenus;
    for (const auto& n : noms) contenus.insert(lire(n));
    EXPECT_EQ(contenus.size(), 300u);
    EXPECT_FALSE(Fichier::creerUnique(chemin("manque"), "p", "s")) << "no such folder";
}
