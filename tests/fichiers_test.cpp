/*
 * Runs the path, file and folder calls against the real disk and compares their results with a
 * second witness, std::filesystem or the support helpers. The fixture gives each of its tests a
 * fresh folder, and its aliases merely sort those tests into named suites. Failures that are hard
 * to provoke come from an InjectionPannes callback, which answers chosen system calls, or from a
 * helper program that really holds a file. Windows and posix differ in some expected results, and
 * separateurChemin tells the two apart.
 */
#include <limits>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <utility>

#include "support/dossier_jeu.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/pannes.hpp"
#include "plateforme/processus.hpp"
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
    // The random number keeps runs that share the temporary folder apart. This create_directory
    // overload throws on an error, so a test whose folder cannot be made fails before its body
    // starts.
    void SetUp() override {
        std::random_device alea;
        racine_ = depuisChemin(fs::temp_directory_path()) + "/kavri-essai-é-Ж-" + std::to_string(alea());
        fs::create_directory(versChemin(racine_));
    }
    void TearDown() override {
        // With an error code remove_all reports instead of throwing, so a folder that cannot be
        // removed does not fail a test that passed.
        std::error_code ec;
        fs::remove_all(versChemin(racine_), ec);
    }
    std::string chemin(const std::string& nom) const { return racine_ + "/" + nom; }
    std::string racine_;
};

// A failed read comes back as a marked text with the reason in it, so a comparison with the
// expected content fails and shows why. The cap is 1 << 20, or 1,048,576 bytes: larger content
// would come back as an error too.
std::string lire(const std::string& chemin) {
    auto r = lireFichier(chemin, 1 << 20);
    return r ? *r : "<erreur : " + r.error().texte() + ">";
}

}  // namespace

using FichiersChemins = Fichiers;

TEST_F(FichiersChemins, NonAsciiATraversChaqueAppel) {
    for (const auto& nom : nomsNonAscii) {
        SCOPED_TRACE(nom);
        // Two levels, so creerDossiers has to make the parent as well. The inner folder is deleted
        // by supprimer once it is empty, and the outer one is left for supprimerTout at the end.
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
        // The size counts bytes, not characters: "日本語" has three characters but takes 9 bytes in
        // UTF-8.
        EXPECT_EQ(info->taille, static_cast<std::int64_t>(nom.size()));
        EXPECT_FALSE(info->dossier);
        EXPECT_TRUE(existe(dossier));

        auto liste = listerDossier(dossier);
        ASSERT_TRUE(liste);
        ASSERT_EQ(liste->size(), 1u);
        EXPECT_EQ((*liste)[0].nom, nom);

        ASSERT_TRUE(changerLectureSeule(fichier, true));
        EXPECT_EQ(lectureSeuleSysteme(fichier), 1);
        // 0644 has the owner's write bit, so changerMode must undo the read-only state that
        // changerLectureSeule has just set.
        ASSERT_TRUE(changerMode(fichier, 0644));
        EXPECT_EQ(lectureSeuleSysteme(fichier), 0);

        ASSERT_TRUE(renommer(fichier, renomme));
        EXPECT_TRUE(fs::exists(versChemin(renomme)));
        // The name serves as both prefix and suffix here, so both must survive the conversion. The
        // file has to be gone again before supprimer(dossier), which refuses a folder that still
        // has entries.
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
        // The trailing separator is deliberate: the empty piece after it must not be taken for one
        // more folder.
        const std::string profond = racine_ + sep + "a" + sep + "é" + sep + "c" + sep;
        ASSERT_TRUE(creerDossiers(profond));
        EXPECT_TRUE(fs::is_directory(versChemin(racine_ + "/a/é/c")));
        EXPECT_TRUE(creerDossiers(profond)) << "an existing folder is fine";
        // Removed so that the next separator also starts from a missing tree; otherwise its first
        // call would merely find existing folders.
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
    // rfind with position 0 can match at the start alone, so this tests for a prefix: the message
    // must begin with the path as it was passed.
    EXPECT_EQ(r.error().texte().rfind(chemin("fichier/sous") + " : ", 0), 0u) << r.error().texte();
    // An existing folder counts as success, but a file of that name does not.
    EXPECT_FALSE(creerDossiers(chemin("fichier")));
}

TEST_F(FichiersChemins, DossierTemporaire) {
    auto d = dossierTemporaire();
    ASSERT_TRUE(d);
    ASSERT_FALSE(d->empty());
    EXPECT_NE(d->back(), '/');
    EXPECT_NE(d->back(), '\\');
    // The library's path may end with a separator, as it does on Windows, so it is trimmed before
    // the comparison. The size test in the loop keeps a lone "/" from becoming empty.
    std::string attendu = depuisChemin(fs::temp_directory_path());
    while (attendu.size() > 1 && (attendu.back() == '/' || attendu.back() == '\\')) attendu.pop_back();
    EXPECT_EQ(*d, attendu);
}

TEST(FichiersChemin, DossierParent) {
    // Separators at the end and repeated ones before the last name are dropped: "jeu//Data//"
    // loses "//", then "Data", then "//", which leaves "jeu". The root is kept as the parent of
    // "/a", while "/" itself has no parent and gives an empty text.
    const std::pair<std::string, std::string> cas[] = {
        {"a", ""}, {"", ""}, {"jeu/Data/a.dll", "jeu/Data"}, {"jeu//Data//", "jeu"}, {"/a", "/"}, {"/", ""},
    };
    for (const auto& [chemin, attendu] : cas) EXPECT_EQ(dossierParent(chemin), attendu) << chemin;
    // A backslash is an ordinary character in a posix file name, so these cases hold for the
    // Windows build alone.
    if (separateurChemin == '\\') {
        EXPECT_EQ(dossierParent("C:\\jeu\\Data/a.dll"), "C:\\jeu\\Data");
        EXPECT_EQ(dossierParent("C:\\a"), "C:\\") << "a drive's root keeps its separator";
    }
}

TEST(FichiersChemin, NomFichier) {
    // Either separator, in both builds: a launcher path may come with "/" or "\".
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"D:\\Jeux\\KavriLauncher.exe", "KavriLauncher.exe"}, {"jeu/Data/a.dll", "a.dll"}, {"C:\\jeu/x\\y.z", "y.z"},
        {"seul.exe", "seul.exe"}, {"", ""}, {"dossier/", ""},
    };
    // The name is whatever follows the last separator of either kind: "C:\jeu/x\y.z" gives "y.z",
    // and "dossier/" gives an empty name because nothing follows.
    for (const auto& [chemin, attendu] : cas) EXPECT_EQ(nomFichier(chemin), attendu) << chemin;
}

TEST(FichiersChemin, EntreesPathCommeWindowsLesLit) {
    // Empty entries are kept, so a list has one entry more than it has semicolons outside quotes:
    // ";C:\a;;" has three and gives four entries, and an empty text gives one empty entry rather
    // than none. The quotes themselves are removed.
    const std::pair<std::string_view, std::vector<std::string>> cas[] = {
        {"", {""}},
        {"C:\\a;D:\\b", {"C:\\a", "D:\\b"}},
        {";C:\\a;;", {"", "C:\\a", "", ""}},
        {"\"C:\\a\"", {"C:\\a"}},
        {"\"C:\\a;b\";C:\\c", {"C:\\a;b", "C:\\c"}},  // quoted: one entry
        {"C:\\Program \"Files\";x", {"C:\\Program Files", "x"}},  // quotes anywhere
        {"\"C:\\ouvert;D:\\b", {"C:\\ouvert;D:\\b"}},  // unclosed: to the end
    };
    for (const auto& [path, attendu] : cas) EXPECT_EQ(entreesPath(path), attendu) << path;
}

TEST(FichiersChemin, CheminJointRenduCommeEcrit) {
    for (const auto& [racine, chemin] : {std::pair{"jeu", "Data/../a.dll"}, {"/", "a"}, {"jeu//", "./b/"}, {"", ""}}) {
        // The buffer starts with old text to show that the overload writing into it replaces the
        // content instead of appending. Both overloads must then agree on each pair.
        std::string ecrit = "reste d'un appel précédent";
        joindreChemin(ecrit, racine, chemin);
        EXPECT_EQ(joindreChemin(racine, chemin), ecrit) << racine << " + " << chemin;
    }
}

using FichiersInfo = Fichiers;

TEST_F(FichiersInfo, AbsentReconnuParIdentite) {
    ASSERT_TRUE(ecrireFichier(chemin("fichier"), "x"));
    // The three paths fail for different reasons: the last name is missing, its parent is missing,
    // or a file stands where the parent should be. Posix reports the last with a code of its own,
    // ENOTDIR, yet estAbsent must accept all three.
    for (const std::string& absent : {chemin("manque"), chemin("manque/sous"), chemin("fichier/sous")}) {
        SCOPED_TRACE(absent);
        auto r = infoFichier(absent);
        ASSERT_FALSE(r);
        EXPECT_TRUE(estAbsent(r.error())) << r.error().texte();
        EXPECT_EQ(r.error().texte().rfind(absent + " : ", 0), 0u) << r.error().texte();
        EXPECT_TRUE(r.error().codeSysteme()) << "the system's code is kept";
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
    // The folder still holds "sous", so the deletion fails although the path exists; a caller that
    // ignores absences must still see this error.
    auto r = supprimer(chemin("plein"));
    ASSERT_FALSE(r);
    EXPECT_FALSE(estAbsent(r.error())) << r.error().texte();
    EXPECT_FALSE(estAbsent(Erreur("fichier introuvable")));
}

TEST_F(FichiersInfo, TailleDossierEtMtimeEnNanosecondes) {
    using namespace std::chrono;
    auto maintenant = [] { return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count(); };
    // The write is bracketed by two clock readings, and the modification time must fall between
    // them, give or take 2'000'000'000 ns, which is two seconds. A value in another unit, or
    // counted from 1601 as Windows file times are, would land far outside.
    const std::int64_t avant = maintenant();
    ASSERT_TRUE(ecrireFichier(chemin("f"), std::string(12345, 'z')));
    const std::int64_t apres = maintenant();

    auto info = infoFichier(chemin("f"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->taille, 12345);
    EXPECT_FALSE(info->dossier);
    // The exact value is compared with the system's own answer; the clock check below cannot be
    // that strict.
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
    // The steps run in order on one file, and the expected state alternates, so each has to change
    // what the one before it left. The lambdas capture nothing, which lets them convert to the
    // plain function pointer. A mode without the owner's write bit, 0444 or 0400, must read back
    // as read-only.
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
        // Asked of the system as well, so that changing and reading the attribute cannot agree on
        // a wrong answer between themselves.
        EXPECT_EQ(lectureSeuleSysteme(f), e.attendu ? 1 : 0);
    }
    EXPECT_TRUE(estAbsent(changerLectureSeule(chemin("manque"), true).error()));
}

using FichiersRenommer = Fichiers;

TEST_F(FichiersRenommer, RemplaceLaCible) {
    ASSERT_TRUE(ecrireFichier(chemin("source"), "nouveau"));
    // The old content is longer than the new one, so a tail left over from it would show in the
    // comparison.
    ASSERT_TRUE(ecrireFichier(chemin("cible é"), "ancien contenu plus long"));
    ASSERT_TRUE(renommer(chemin("source"), chemin("cible é")));
    EXPECT_EQ(lire(chemin("cible é")), "nouveau");
    EXPECT_FALSE(existe(chemin("source")));

    // The source went away with the first rename, so the same call now fails as an absence. The
    // target must not be removed before the source is known to exist.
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
    // The open file must follow the move: the read below goes through the handle opened under the
    // old name. The handle is still open at the final deletion too, which Windows allows only when
    // the file was opened with delete sharing.
    ASSERT_TRUE(renommer(chemin("lu"), chemin("déplacé")));
    char tampon[16];
    auto n = f->lire(tampon, sizeof tampon);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(tampon, *n), "contenu");
    EXPECT_TRUE(supprimer(chemin("déplacé")));
}

using FichiersSupprimer = Fichiers;

TEST_F(FichiersSupprimer, ToutRecursivement) {
    // The tree mixes what a recursive deletion can trip over: nested folders, an empty one, a
    // non-ASCII name, a read-only file and, where it can be made, a link to a folder outside.
    const std::string arbre = chemin("arbre");
    ASSERT_TRUE(creerDossiers(arbre + "/a/b/Привет"));
    ASSERT_TRUE(creerDossiers(arbre + "/vide"));
    for (const char* f : {"/f", "/a/f", "/a/b/é", "/a/b/Привет/g"}) ASSERT_TRUE(ecrireFichier(arbre + f, f));
    ASSERT_TRUE(changerLectureSeule(arbre + "/a/b/é", true));

    // Links inside the tree are removed, never followed.
    const std::string dehors = chemin("dehors");
    ASSERT_TRUE(creerDossiers(dehors));
    ASSERT_TRUE(ecrireFichier(dehors + "/garde", "x"));
    // False when the link could not be made; the tree is then deleted without one and the check on
    // the outside file is skipped.
    const bool lien = creerLienDossier(dehors, arbre + "/a/lien");

    ASSERT_TRUE(supprimerTout(arbre));
    EXPECT_FALSE(fs::exists(versChemin(arbre)));
    if (lien) {
        // Had the deletion gone through the link, this file would have disappeared with the tree.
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
    // supprimer does not recurse: the folder goes once its file and its subfolder have been
    // deleted one by one.
    EXPECT_FALSE(supprimer(chemin("d"))) << "not empty";
    EXPECT_TRUE(supprimer(chemin("d/f")));
    EXPECT_TRUE(supprimer(chemin("d/e")));
    EXPECT_TRUE(supprimer(chemin("d")));
    EXPECT_FALSE(existe(chemin("d")));
}

TEST_F(FichiersSupprimer, LectureSeule) {
    // Windows refuses to delete a read-only file or folder as it stands.
    ASSERT_TRUE(ecrireFichier(chemin("protégé.dll"), "x"));
    ASSERT_TRUE(changerLectureSeule(chemin("protégé.dll"), true));
    ASSERT_TRUE(creerDossiers(chemin("dossier protégé")));
    ASSERT_TRUE(changerLectureSeule(chemin("dossier protégé"), true));
    // The caller does not clear the attribute first, so supprimer has to cope with it, for a file
    // and for a folder alike. On posix the right to delete comes from the parent folder, so the
    // attribute is no obstacle there.
    for (const std::string& c : {chemin("protégé.dll"), chemin("dossier protégé")}) {
        SCOPED_TRACE(c);
        auto r = supprimer(c);
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_FALSE(fs::exists(versChemin(c)));
    }
}

using FichiersLister = Fichiers;

TEST_F(FichiersLister, EntreesSansPointNiPointPoint) {
    ASSERT_TRUE(creerDossiers(chemin("l/sous dossier")));
    ASSERT_TRUE(creerDossiers(chemin("l/Привет")));
    ASSERT_TRUE(ecrireFichier(chemin("l/é.txt"), ""));
    ASSERT_TRUE(ecrireFichier(chemin("l/.caché"), "x"));
    auto liste = listerDossier(chemin("l"));
    ASSERT_TRUE(liste);
    // A set makes the comparison independent of the listing order. An extra "." or ".." would make
    // it differ, and so would a filter that dropped every name with a leading dot, because
    // ".caché" must stay.
    std::set<std::pair<std::string, bool>> obtenu;
    for (const auto& e : *liste) obtenu.insert({e.nom, e.dossier});
    std::set<std::pair<std::string, bool>> attendu = {
        {"sous dossier", true}, {"Привет", true}, {"é.txt", false}, {".caché", false}};
    EXPECT_EQ(obtenu, attendu);

    // An empty folder gives an empty list and a success, which keeps it distinct from a path that
    // cannot be listed.
    auto vide = listerDossier(chemin("l/sous dossier"));
    ASSERT_TRUE(vide);
    EXPECT_TRUE(vide->empty());
    EXPECT_FALSE(listerDossier(chemin("l/é.txt"))) << "a file is not a folder";
}

using FichiersLire = Fichiers;

TEST_F(FichiersLire, Plafond) {
    // The cap is inclusive: 10 bytes pass with a maximum of 10, and 11 do not. A maximum of 0
    // still accepts an empty file. The largest int64 value is there because adding even 1 to it in
    // the size check would overflow.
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
        // 7 and 256 share no factor, so the pattern goes through all 256 byte values before it
        // repeats. Zero bytes and line ends are therefore present in the longer contents, where a
        // cut at a zero or a text conversion would show.
        for (std::size_t i = 0; i < contenu.size(); ++i) contenu[i] = static_cast<char>(i * 7);
        ASSERT_TRUE(ecrireFichier(chemin("f"), contenu));
        auto r = lireFichier(chemin("f"), c.maximum);
        ASSERT_EQ(r.has_value(), c.accepte) << (r ? "" : r.error().texte());
        if (r) {
            // Compared inside EXPECT_TRUE so that a mismatch does not print contents of up to a
            // megabyte.
            EXPECT_TRUE(*r == contenu);
        } else {
            EXPECT_EQ(r.error().texte().rfind(chemin("f") + " : ", 0), 0u) << r.error().texte();
        }
    }
    // A source that never ends is refused once the cap is passed, not read forever.
    if (auto sansFin = peripheriqueSansFin(); !sansFin.empty()) {
        // No size asked beforehand can settle this case; the cap has to be applied to the bytes
        // actually read.
        EXPECT_FALSE(lireFichier(sansFin, 1000));
    }
}

using FichiersFichier = Fichiers;

TEST_F(FichiersFichier, ModesDOuverture) {
    const std::string f = chemin("journal é");
    {
        auto a = Fichier::ouvrir(f, Fichier::Mode::ajout);  // created when missing
        ASSERT_TRUE(a);
        // The four bytes are "u", "n", CR and LF. They must reach the disk as they are, without
        // the line-end conversion of a text mode, which the full comparison below checks.
        ASSERT_TRUE(a->ecrire("un\r\n", 4));
        ASSERT_TRUE(a->fermer());
    }
    for (const char* ligne : {"deux\r\n", "trois\r\n"}) {
        auto a = Fichier::ouvrir(f, Fichier::Mode::ajout);
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->ecrire(ligne, std::char_traits<char>::length(ligne)));
        ASSERT_TRUE(a->synchroniser());
        // The size seen through the open file must match the one found by path after each append.
        // The -1 turns a failed query into a mismatch, as no file has that size.
        EXPECT_EQ(a->taille().value_or(-1), infoFichier(f)->taille);
    }  // closed by the destructor
    EXPECT_EQ(lire(f), "un\r\ndeux\r\ntrois\r\n");

    auto t = Fichier::ouvrir(f, Fichier::Mode::creerTronquer);
    ASSERT_TRUE(t);
    // The file held 17 bytes before this opening, so 0 shows that the mode emptied it.
    EXPECT_EQ(t->taille().value_or(-1), 0);
    ASSERT_TRUE(t->ecrire("abc", 3));
    // The moved-to object must take over both the path and the open file, since it does the
    // closing from here on.
    Fichier deplace = std::move(*t);
    EXPECT_EQ(deplace.chemin(), f);
    ASSERT_TRUE(deplace.fermer());
    EXPECT_FALSE(deplace.ecrire("x", 1)) << "a closed file refuses to write";
    // Closing twice is reported as a failure, not quietly accepted.
    EXPECT_FALSE(deplace.fermer());

    auto l = Fichier::ouvrir(f, Fichier::Mode::lecture);
    ASSERT_TRUE(l);
    char tampon[8];
    auto n = l->lire(tampon, sizeof tampon);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(tampon, *n), "abc");
    // The first read took all three bytes, so this one is at the end. The 99 keeps an error from
    // passing for the 0 that marks the end.
    EXPECT_EQ(l->lire(tampon, sizeof tampon).value_or(99), 0u) << "0 at the end";
    EXPECT_FALSE(l->ecrire("x", 1)) << "opened for reading only";
}

TEST_F(FichiersFichier, DisquePleinSignale) {
    const std::string plein = peripheriquePlein();
    if (plein.empty()) GTEST_SKIP() << "no full device on this system";
    EXPECT_FALSE(ecrireFichier(plein, std::string(100000, 'x')));
    auto f = Fichier::ouvrir(plein, Fichier::Mode::creerTronquer);
    // Opening a full device succeeds; the lack of room shows at the write, and even a single byte
    // must be refused.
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
        // Both temporary strings live until the end of the statement, so the pointer stays valid
        // during the call.
        ASSERT_TRUE(f->ecrire(std::to_string(i).data(), std::to_string(i).size()));
        ASSERT_TRUE(f->fermer());
        // insert reports false for a name already in the set, which would mean that an earlier
        // file was reused.
        EXPECT_TRUE(noms.insert(f->chemin()).second) << f->chemin();

        std::string nom = depuisChemin(versChemin(f->chemin()).filename());
        // The prefix has 17 characters and the suffix 6, so more than 23 means that at least one
        // character stands between them. For "0123456789abcdef-42.copie", 25 long, the middle is
        // the 2 characters from position 17, "42".
        ASSERT_GT(nom.size(), 23u) << nom;
        EXPECT_EQ(nom.substr(0, 17), "0123456789abcdef-");
        EXPECT_EQ(nom.substr(nom.size() - 6), ".copie");
        std::string milieu = nom.substr(17, nom.size() - 23);
        EXPECT_TRUE(std::all_of(milieu.begin(), milieu.end(), [](char c) { return c >= '0' && c <= '9'; })) << nom;
    }
    // Every file still holds what was written into it: none was opened twice.
    std::set<std::string> contenus;
    // Each file was given its own loop number, so 300 different contents must come back; a file
    // written twice would lower the count.
    for (const auto& n : noms) contenus.insert(lire(n));
    EXPECT_EQ(contenus.size(), 300u);
    EXPECT_FALSE(Fichier::creerUnique(chemin("manque"), "p", "s")) << "no such folder";
}

using FichiersLongs = Fichiers;

// Paths beyond Windows' classic limit of 260 characters, through every call.
TEST_F(FichiersLongs, AuDelaDe260Caracteres) {
    std::string dossier = racine_;
    // The length comes from many short folders because file systems commonly limit a single name
    // to about 255 units. Sizes here are in UTF-8 bytes, and 300 leaves some margin over 260
    // characters for the two-byte letters in the fixture's name.
    for (int i = 0; dossier.size() < 300; ++i) dossier += "/dossier-assez-long-" + std::to_string(i);
    const std::string fichier = dossier + "/fichier de données é.bin";
    const std::string renomme = dossier + "/renommé.bin";
    ASSERT_GT(fichier.size(), 300u);

    ASSERT_TRUE(creerDossiers(dossier));
    ASSERT_TRUE(ecrireFichier(fichier, "contenu"));
    EXPECT_EQ(lire(fichier), "contenu");
    auto info = infoFichier(fichier);
    ASSERT_TRUE(info) << info.error().texte();
    EXPECT_EQ(info->taille, 7);
    auto liste = listerDossier(dossier);
    ASSERT_TRUE(liste) << liste.error().texte();
    ASSERT_EQ(liste->size(), 1u);
    EXPECT_EQ((*liste)[0].nom, "fichier de données é.bin");
    ASSERT_TRUE(changerLectureSeule(fichier, true));
    // The file is still read-only, so the rename and the deletion after it have to handle the
    // attribute on a long path as well.
    ASSERT_TRUE(renommer(fichier, renomme));
    EXPECT_EQ(lire(renomme), "contenu");
    ASSERT_TRUE(supprimer(renomme));
    auto unique = Fichier::creerUnique(dossier, "t-", ".tmp");
    ASSERT_TRUE(unique) << unique.error().texte();
    ASSERT_TRUE(unique->fermer());
    // Starts from the first folder of the chain, whose own path is shorter, so the recursion
    // itself has to build and handle the long ones. The fixture's folder above it must remain.
    ASSERT_TRUE(supprimerTout(racine_ + "/dossier-assez-long-0"));
    EXPECT_FALSE(existe(dossier));
    EXPECT_TRUE(fs::is_directory(versChemin(racine_)));

    // The errors name the path as the caller wrote it.
    auto absent = infoFichier(fichier);
    ASSERT_FALSE(absent);
    EXPECT_TRUE(estAbsent(absent.error()));
    EXPECT_TRUE(absent.error().texte().starts_with(fichier + " : ")) << absent.error().texte();
}

using FichiersPannes = Fichiers;

// Windows waits a little for a program that holds a file; posix has no such lock.
const bool attenteDesRetenus = separateurChemin == '\\';

TEST_F(FichiersPannes, DisquePleinEtEcrituresCourtes) {
    const std::string f = chemin("écrit.bin");
    struct Cas {
        const char* quoi;
        std::vector<Panne> appels;  // the answer to each write call; then the real call
        bool reussit;
        std::string contenu;  // what the file holds afterwards
    } cas[] = {
        {"disque plein", {Panne::disquePlein()}, false, ""},
        {"écritures courtes", {Panne::ecritureCourte(3), Panne::ecritureCourte(1)}, true, "0123456789"},
        {"courte puis plus rien", {Panne::ecritureCourte(4), Panne::ecritureCourte(0)}, false, "0123"},
        {"courte puis disque plein", {Panne::ecritureCourte(2), Panne::disquePlein()}, false, "01"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.quoi);
        // Both are declared before the injection that captures them by reference, so they are
        // destroyed after it.
        std::atomic<std::size_t> n{0};
        std::vector<std::size_t> demandes;
        // Returning nullopt lets the real call go ahead, as happens for operations other than
        // writes and once the listed answers run out. For the short writes, 10 bytes are asked and
        // 3 written, then 7 asked and 1 written, then the real call writes the remaining 6.
        InjectionPannes pannes([&](const AppelFichier& a) -> std::optional<Panne> {
            if (a.operation != Operation::ecriture) return std::nullopt;
            EXPECT_EQ(a.chemin, f);
            demandes.push_back(a.octets);
            std::size_t i = n++;
            return i < c.appels.size() ? std::optional(c.appels[i]) : std::nullopt;
        });
        auto r = ecrireFichier(f, "0123456789");
        ASSERT_EQ(r.has_value(), c.reussit) << (r ? "" : r.error().texte());
        if (!r) {
            // A write that accepts 0 bytes must end the same way as a full disk, with the same
            // text and code; treating it as progress would repeat the call forever.
            EXPECT_EQ(r.error().texte(), f + " : plus de place sur le disque");
            EXPECT_EQ(r.error().codeSysteme(), Panne::disquePlein().code);
        }
        // Each call after a short write is asked for what is left.
        ASSERT_FALSE(demandes.empty());
        EXPECT_EQ(demandes[0], 10u);
        if (demandes.size() > 1) {
            // With a first short write of 3 bytes the second request must be for 7; asking for 10
            // again would write the start twice.
            EXPECT_EQ(demandes[1], 10u - c.appels[0].octets);
        }
        // Bytes written before the failure stay in the file: 4 accepted and then nothing leaves
        // "0123". The injection is still active here, but reads pass through it.
        EXPECT_EQ(lire(f), c.contenu);
    }
}

TEST_F(FichiersPannes, FichierRetenuAuRenommageEtALaSuppression) {
    struct Cas {
        const char* quoi;
        Operation operation;
        int echecs;  // attempts answered "held" before the real call; -1: all of them
    } cas[] = {
        {"renommage, lâché", Operation::renommage, 2},
        {"suppression, lâché", Operation::suppression, 3},
        {"renommage, jamais lâché", Operation::renommage, -1},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.quoi);
        const std::string source = chemin("source.dll"), cible = chemin("cible.dll");
        // Both files are written afresh for each case, because the one before may have renamed,
        // deleted or left them.
        ASSERT_TRUE(ecrireFichier(source, "nouveau"));
        ASSERT_TRUE(ecrireFichier(cible, "ancien"));
        std::atomic<int> tentatives{0};
        InjectionPannes pannes([&](const AppelFichier& a) -> std::optional<Panne> {
            if (a.operation != c.operation) return std::nullopt;
            if (c.operation == Operation::renommage) {
                EXPECT_EQ(a.chemin, source);
                EXPECT_EQ(a.destination, cible);
            }
            // Counts the attempts for the operation under test. With 2 failures, attempts 0 and 1
            // are answered as held and attempt 2 reaches the system, so the count ends at 3. The
            // deletions at the end of the loop pass through here too, so the count is checked
            // before them.
            int i = tentatives++;
            if (c.echecs < 0 || i < c.echecs) return Panne::fichierRetenu();
            return std::nullopt;
        });
        // The file that must be gone after a success, and be named in the error after a failure:
        // the source of a rename, or the deleted file itself.
        const std::string& vise = c.operation == Operation::renommage ? source : cible;
        auto r = c.operation == Operation::renommage ? renommer(source, cible) : supprimer(cible);
        const bool lache = c.echecs >= 0;
        // Without retries even a file released after two attempts counts as a failure, so on posix
        // all the cases take the other branch.
        if (attenteDesRetenus && lache) {
            ASSERT_TRUE(r) << r.error().texte();
            EXPECT_EQ(tentatives, c.echecs + 1);
            EXPECT_FALSE(existe(vise));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().codeSysteme(), Panne::fichierRetenu().code);
            EXPECT_NE(r.error().texte().find(vise), std::string::npos) << r.error().texte();
            // Windows gives up after a bounded number of attempts; posix does not retry.
            EXPECT_EQ(tentatives, attenteDesRetenus ? 7 : 1);
            // Whether the rename or the deletion was given up, the target must keep its old
            // content.
            EXPECT_EQ(lire(cible), "ancien");
        }
        (void)supprimer(source);
        (void)supprimer(cible);
    }
}

// A real program holding a file open against renames and deletes, as an
// antivirus scanner does with a new executable (Windows only).
class FichiersRetenus : public Fichiers {
protected:
    void SetUp() override {
        // The base goes first because TearDown runs even for a skipped test and removes the folder
        // made here.
        Fichiers::SetUp();
        if (std::string(KAVRI_PROGRAMME_RETENIR).empty()) GTEST_SKIP() << "no file lock against renames on this system";
    }
    // Starts the holder on `fichier` for `duree` (or until released) and
    // waits until it holds the file.
    Processus retenir(const std::string& fichier, std::chrono::milliseconds duree) {
        // These checks use EXPECT because ASSERT returns without a value, which a function
        // returning a Processus does not allow.
        auto exe = cheminExecutable();
        EXPECT_TRUE(exe);
        OptionsProcessus o;
        o.executable = dossierParent(*exe) + separateurChemin + KAVRI_PROGRAMME_RETENIR;
        o.arguments = {fichier, std::to_string(duree.count())};
        auto p = Processus::lancer(o);
        EXPECT_TRUE(p) << p.error().texte();
        // The holder signals through a file named after the held one plus ".tenu". Waiting for it
        // matters: without it the test could rename or delete before the file is held and prove
        // nothing. The steady clock keeps the 30-second limit independent of changes to the system
        // time.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!existe(fichier + ".tenu") && std::chrono::steady_clock::now() < limite) {
            // The wait doubles as the pause between two looks at the signal, and it notices a
            // holder that stopped early instead of using up the whole limit.
            auto fin = p->attendre(std::chrono::milliseconds(10));
            if (!fin || *fin) break;  // the holder ended without holding
        }
        EXPECT_TRUE(existe(fichier + ".tenu")) << "the holder never held " << fichier;
        return std::move(*p);
    }
};

TEST_F(FichiersRetenus, RenommageAttendQueLeProgrammeLache) {
    const std::string cible = chemin("Jeu é.exe");
    ASSERT_TRUE(ecrireFichier(cible, "ancien"));
    ASSERT_TRUE(ecrireFichier(chemin("nouveau.ok"), "nouveau"));
    // The file is held for 300 ms from the holder's side, so the rename can succeed only if its
    // retries last longer than what remains of that time.
    Processus programme = retenir(cible, std::chrono::milliseconds(300));
    auto r = renommer(chemin("nouveau.ok"), cible);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(lire(cible), "nouveau");
    // An exit code of 0 shows that the holder ended normally; 99 stands in when the wait itself
    // fails.
    EXPECT_EQ(programme.attendre().value_or(99), 0u);
}

TEST_F(FichiersRetenus, SuppressionNommeLeFichierQuandLeProgrammeGarde) {
    const std::string cible = chemin("Moteur é.dll");
    ASSERT_TRUE(ecrireFichier(cible, "x"));
    // The attribute is set so that the failed deletion can be checked for side effects: if it was
    // cleared for the attempt, it must be back afterwards.
    ASSERT_TRUE(changerLectureSeule(cible, true));
    // One minute is meant to outlast the bounded retries of supprimer, so the deletion fails while
    // the file is still held.
    Processus programme = retenir(cible, std::chrono::minutes(1));
    auto r = supprimer(cible);
    // Tells the holder to let go early. It is written before r is checked, so that a failed
    // assertion does not leave the program holding the file for the full minute.
    ASSERT_TRUE(ecrireFichier(cible + ".lacher", ""));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().texte().starts_with(cible + " : fichier utilisé par un autre programme"))
        << r.error().texte();
    // The real system must give the same code as the injected failure, which ties the simulated
    // cases above to what Windows does.
    EXPECT_EQ(r.error().codeSysteme(), Panne::fichierRetenu().code);
    EXPECT_EQ(lire(cible), "x");
    EXPECT_EQ(lectureSeuleSysteme(cible), 1) << "a file that stays keeps its attribute";
    EXPECT_EQ(programme.attendre().value_or(99), 0u);
}
