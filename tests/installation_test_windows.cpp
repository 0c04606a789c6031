// The first-run installation's pieces under Windows: paths compared, the
// launcher copied, the shortcut script given to PowerShell.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "plateforme/windows/chemins_absolus.hpp"
#include "KavriLauncher/demarrage/installation_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "KavriLauncher/prerequis/prerequis.hpp"
#include "KavriLauncher/demarrage/raccourci_windows.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/pannes.hpp"
#include "plateforme/processus.hpp"
#include "plateforme/windows/erreur_windows.hpp"
#include "plateforme/windows/poignee.hpp"
#include "support/dossier_jeu.hpp"
#include "support/variable_test.hpp"

namespace kavri::app {
namespace {

// Takes the string by value, so the caller's copy stays as it was. Replacing single bytes is
// enough for UTF-8: the byte of '/' does not occur inside a multi-byte character, so "Été/x"
// becomes "Été\x" with its accents whole.
std::string enWindows(std::string chemin) {
    for (char& c : chemin)
        if (c == '/') c = '\\';
    return chemin;
}

// The folder of the test double of powershell.exe, beside the tests.
std::string dossierFauxPowershell() {
    auto exe = plateforme::cheminExecutable();
    return plateforme::dossierParent(*exe) + "\\" + KAVRI_DOSSIER_FAUX_POWERSHELL;
}

// Gives a test its scratch folder in backslash form, the file into which the PowerShell double
// writes, and the current folder to return to. A test may therefore move the process into racine_
// without undoing it.
class Installation : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        racine_ = enWindows(racine_);
        sortie_ = chemin("script-recu.txt");
        // Some cases work from the scratch folder: the other tests get their
        // current folder back.
        dossierCourant_.resize(GetCurrentDirectoryW(0, nullptr));
        // The call with a size of 0 returned the length needed, terminating null included, and
        // this one fills the buffer. The null stays counted in the string's size, which is
        // harmless because TearDown passes c_str().
        GetCurrentDirectoryW(static_cast<DWORD>(dossierCourant_.size()), dossierCourant_.data());
    }
    void TearDown() override {
        // Before the base teardown: Windows does not remove a folder that is the current folder of
        // a process.
        SetCurrentDirectoryW(dossierCourant_.c_str());
        DossierJeu::TearDown();
    }
    // What the test double of PowerShell received, or nullopt when it did not run.
    std::optional<std::string> scriptRecu() const {
        auto r = plateforme::lireFichier(sortie_, 1 << 20);
        if (!r) return std::nullopt;
        return *r;
    }
    std::string sortie_;
    std::wstring dossierCourant_;
};

// The first rows can be settled by the text of the paths, since nothing needs to exist at them.
// The rows built from racine_ need the disk: a relative path, and two names of a single file.
TEST_F(Installation, MemeCheminParLeTexteOuParLeFichier) {
    poser("Kavri Morvane/KavriLauncher.exe", "MZ");
    const std::string dossier = chemin("Kavri Morvane");
    const std::string exe = dossier + "\\KavriLauncher.exe";
    // A hard link is a second name of the same file: the two paths end in different names, yet
    // memeChemin must answer true for them.
    ASSERT_TRUE(CreateHardLinkW(plateforme::large(chemin("autre-nom.exe")).c_str(), plateforme::large(exe).c_str(),
                                nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(plateforme::large(racine_).c_str()));
    struct Cas {
        std::string a, b;
        bool meme;
    };
    // In "C:\Jeux\.\x\..\Kavri Morvane" the dot drops out and "x\.." cancels itself, which leaves
    // "C:\Jeux\Kavri Morvane". The two absent files guard against the opposite error: failing to
    // open both must not count as being the same.
    const Cas cas[] = {
        {"C:\\Kavri Morvane", "c:\\KAVRI MORVANE\\", true},
        {"C:\\Kavri Morvane", "C:/Kavri Morvane//", true},
        {"C:\\Jeux\\.\\x\\..\\Kavri Morvane", "C:\\Jeux\\Kavri Morvane", true},
        {"C:\\Jeux\\Été", "c:\\jeux\\été", true},
        {"C:\\Jeux\\Kavri", "C:\\Jeux\\Kavri Morvane", false},
        {"Kavri Morvane", dossier, true},
        {".\\Kavri Morvane\\..\\Kavri Morvane\\KavriLauncher.exe", exe, true},
        {chemin("autre-nom.exe"), exe, true},
        {chemin("absent-1"), chemin("absent-2"), false},
        {dossier, exe, false},
    };
    for (const Cas& c : cas) EXPECT_EQ(plateforme::memeChemin(c.a, c.b), c.meme) << c.a << " | " << c.b;
}

// The default folder is derived in this order: SystemDrive, then USERPROFILE, then the bare name
// "Kavri Morvane", which is relative.
TEST_F(Installation, DossierParDefautEtDossierDe) {
    {
        test::VariableTemporaire lecteur("SystemDrive", "E:");
        EXPECT_EQ(dossierParDefaut(), "E:\\Kavri Morvane");
    }
    test::VariableTemporaire lecteur("SystemDrive", std::nullopt);
    {
        test::VariableTemporaire profil("USERPROFILE", "C:\\Users\\Zoé");
        EXPECT_EQ(dossierParDefaut(), "C:\\Users\\Zoé\\Kavri Morvane");
    }
    test::VariableTemporaire profil("USERPROFILE", std::nullopt);
    EXPECT_EQ(dossierParDefaut(), "Kavri Morvane");

    EXPECT_EQ(plateforme::dossierParent("D:\\Jeux d'O\\KavriLauncher.exe"), "D:\\Jeux d'O");
    // At the root of a drive the backslash stays: "C:" alone would mean the current folder of that
    // drive, not its root.
    EXPECT_EQ(plateforme::dossierParent("C:\\KavriLauncher.exe"), "C:\\");
    EXPECT_EQ(plateforme::nomFichier("D:\\Jeux\\KavriLauncher.exe"), "KavriLauncher.exe");
}

TEST_F(Installation, CopierLesOctetsOuDireLErreur) {
    std::string contenu(3 << 20, '\0');
    // With i * 7 alone all 4096-byte blocks would be equal, because 4096 * 7 is a multiple of 256.
    // Adding i / 4096 shifts the pattern by one per block: byte 0 is 0, byte 4096 is 28672 + 1,
    // which is 1 once cut to a char. A block repeated or swapped with its neighbour therefore
    // shows.
    for (std::size_t i = 0; i < contenu.size(); ++i) contenu[i] = static_cast<char>(i * 7 + i / 4096);
    poser("source.exe", contenu);
    poser("cible.exe", "un ancien contenu plus long que rien");
    ASSERT_TRUE(copier(chemin("source.exe"), chemin("cible.exe")));
    EXPECT_EQ(plateforme::lireFichier(chemin("cible.exe"), 1 << 23).value_or(""), contenu);

    EXPECT_FALSE(copier(chemin("absent.exe"), chemin("copie.exe")));
    EXPECT_FALSE(plateforme::existe(chemin("copie.exe")));
    EXPECT_FALSE(copier(chemin("source.exe"), chemin("dossier-absent\\copie.exe")));
}

// A copy onto a file in use (held open without write sharing, a program
// running from it) says that a launcher is open there. Onto a file that is
// there but merely cannot be written it says that the copy failed, and why:
// a folder in the file's place (access denied, as for a read-only file or
// another user's, which Wine lets root write), a disk that fills up and
// leaves a partial file behind.
TEST_F(Installation, DejaOuvertSeulementQuandLaCibleEstUtilisee) {
    poser("source.exe", "MZ le nouveau launcher");
    const std::string attente =
        plateforme::dossierParent(*plateforme::cheminExecutable()) + "\\" + KAVRI_PROGRAMME_ATTENTE;
    enum class Cible { dossierALaPlace, disquePlein, ouverteSansPartage, programmeEnCours };
    struct Cas {
        const char* dossier;
        Cible cible;
        bool dejaOuvert;
    };
    const Cas cas[] = {
        {"dossier", Cible::dossierALaPlace, false},
        {"disque-plein", Cible::disquePlein, false},
        {"ouverte", Cible::ouverteSansPartage, true},
        {"programme", Cible::programmeEnCours, true},
    };
    // The handle, the process and the fault are declared inside the loop, so what one row holds is
    // released before the next row starts.
    for (const Cas& c : cas) {
        const std::string dossier = chemin(c.dossier);
        const std::string nouveau = dossier + "\\KavriLauncher.exe";
        plateforme::PoigneeNoyau ouverte;
        std::optional<plateforme::Processus> programme;
        std::optional<plateforme::InjectionPannes> pannes;
        ASSERT_TRUE(plateforme::creerDossiers(dossier));
        switch (c.cible) {
            case Cible::dossierALaPlace: ASSERT_TRUE(plateforme::creerDossiers(nouveau)); break;
            case Cible::disquePlein:
                // Fails just the writes to the new launcher; other file calls go through. The
                // lambda refers to nouveau, which is declared before pannes and so outlives it.
                pannes.emplace([&](const plateforme::AppelFichier& a) -> std::optional<plateforme::Panne> {
                    if (a.operation == plateforme::Operation::ecriture && a.chemin == nouveau)
                        return plateforme::Panne::disquePlein();
                    return std::nullopt;
                });
                break;
            case Cible::ouverteSansPartage:
                ASSERT_TRUE(plateforme::ecrireFichier(nouveau, "MZ l'ancien launcher"));
                // A share mode of 0 keeps others from opening the file while this handle lives,
                // even though the handle itself asks just to read.
                ouverte = plateforme::PoigneeNoyau(CreateFileW(plateforme::large(nouveau).c_str(), GENERIC_READ, 0,
                                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                ASSERT_TRUE(ouverte);
                break;
            case Cible::programmeEnCours: {
                ASSERT_TRUE(copier(attente, nouveau));
                // It runs until "fin" appears in its folder.
                auto p = plateforme::Processus::lancer({.executable = nouveau, .arguments = {"fin"}, .dossier = dossier});
                ASSERT_TRUE(p) << p.error().texte();
                // Moved out of the case block: the process object must last until the end of the
                // row, where it is told to stop.
                programme = std::move(*p);
                break;
            }
        }
        auto copie = copier(chemin("source.exe"), nouveau);
        // The fault ends before the checks, which use the file system themselves.
        pannes.reset();
        ASSERT_FALSE(copie) << c.dossier;
        ASSERT_TRUE(plateforme::existe(nouveau)) << c.dossier;
        const std::string attendu =
            c.dejaOuvert ? fmt(T("Le launcher est déjà ouvert dans %s.\nFermez-le, puis réessayez."), dossier)
                         : std::string(T("Impossible de copier le launcher :\n")) + copie.error().texte();
        EXPECT_EQ(texteCopieImpossible(copie.error(), nouveau, dossier), attendu) << c.dossier;
        if (programme) {
            // Lets the helper end and waits for it. value_or(1) makes a failed wait fail the check
            // too.
            ASSERT_TRUE(plateforme::ecrireFichier(dossier + "\\fin", ""));
            EXPECT_EQ(programme->attendre().value_or(1), 0u);
        }
    }
}

// Either sign of an earlier installation is enough: the state file alone, or the Data folder
// alone.
TEST_F(Installation, UneInstallationPresenteNeDemandeRienNiNeFaitDeRaccourci) {
    test::VariableTemporaire path("PATH", dossierFauxPowershell());
    test::VariableTemporaire sortie("KAVRI_FAUX_POWERSHELL_SORTIE", sortie_);
    poser("avec-etat/kavri-etat.json", "{}");
    ASSERT_TRUE(plateforme::creerDossiers(chemin("avec-data\\Data")));
    EXPECT_TRUE(installationInitiale(chemin("avec-etat\\KavriLauncher.exe"), chemin("avec-etat")));
    EXPECT_TRUE(installationInitiale(chemin("avec-data\\KavriLauncher.exe"), chemin("avec-data")));
    EXPECT_EQ(scriptRecu(), std::nullopt);

    // From the default folder: no question, the shortcut refreshed.
    test::VariableTemporaire lecteur("SystemDrive", racine_);
    // SystemDrive now points at the scratch folder, so this is the default location. The folder
    // argument differs from it in case and by a final backslash, and must match all the same.
    const std::string exe = racine_ + "\\Kavri Morvane\\KavriLauncher.exe";
    EXPECT_TRUE(installationInitiale(exe, racine_ + "\\kavri morvane\\"));
    EXPECT_EQ(scriptRecu(), scriptRaccourci(exe));
}

// PowerShell takes the typographic marks U+2018 to U+201B for single quotes, so they are doubled
// like the plain one; U+201C is a double quote and stays as it is. Inside single quotes $ and the
// backtick have no effect and need no escape.
TEST(Raccourci, CitationsPourPowerShell) {
    const std::pair<std::string, std::string> cas[] = {
        {"", "''"},
        {"Kavri Morvane.lnk", "'Kavri Morvane.lnk'"},
        {"O'Brien", "'O''Brien'"},
        {"\u2018a\u2019b\u201Ac\u201Bd\u201Ce", "'\u2018\u2018a\u2019\u2019b\u201A\u201Ac\u201B\u201Bd\u201Ce'"},
        {"C:\\$env:x `y\"", "'C:\\$env:x `y\"'"},
    };
    for (const auto& [texte, cite] : cas) EXPECT_EQ(citerPowerShell(texte), cite) << texte;

    // UTF-16LE, low byte first, no byte-order mark.
    EXPECT_EQ(commandeEncodee("ab"), "YQBiAA==");
    // U+00E9 gives the bytes E9 00, and U+1F3AE the surrogates D83C DFAE, written 3C D8 AE DF: six
    // bytes, hence eight Base64 characters without padding.
    EXPECT_EQ(commandeEncodee("é\U0001F3AE"), "6QA82K7f");
}

TEST_F(Installation, LeScriptEntierParvientAPowerShell) {
    // The absent first entry must be passed over, and the double stands ahead of the system folder
    // so that it is the one found.
    test::VariableTemporaire path("PATH", "C:\\kavri-absent;" + dossierFauxPowershell() + ";C:\\windows\\system32");
    test::VariableTemporaire sortie("KAVRI_FAUX_POWERSHELL_SORTIE", sortie_);
    // Apostrophes, plain or typographic, appear doubled in both the target and the working folder.
    // The script stops without saving when a shortcut of that name already leads to another
    // target, so that one is kept.
    const std::pair<std::string, std::string> cas[] = {
        {"D:\\Jeux d'O\\KavriLauncher.exe",
         "$b=[Environment]::GetFolderPath('Desktop');$l=Join-Path $b 'Kavri Morvane.lnk';"
         "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($l);"
         "if((Test-Path -LiteralPath $l) -and $s.TargetPath -and ($s.TargetPath -ne "
         "'D:\\Jeux d''O\\KavriLauncher.exe')){exit};"
         "$s.TargetPath='D:\\Jeux d''O\\KavriLauncher.exe';$s.WorkingDirectory='D:\\Jeux d''O';$s.Save()"},
        {"C:\\Jeux d\u2019été\\KavriLauncher.exe",
         "$b=[Environment]::GetFolderPath('Desktop');$l=Join-Path $b 'Kavri Morvane.lnk';"
         "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($l);"
         "if((Test-Path -LiteralPath $l) -and $s.TargetPath -and ($s.TargetPath -ne "
         "'C:\\Jeux d\u2019\u2019été\\KavriLauncher.exe')){exit};"
         "$s.TargetPath='C:\\Jeux d\u2019\u2019été\\KavriLauncher.exe';"
         "$s.WorkingDirectory='C:\\Jeux d\u2019\u2019été';$s.Save()"},
    };
    for (const auto& [cible, script] : cas) {
        (void)plateforme::supprimer(sortie_);
        raccourci(cible);
        EXPECT_EQ(scriptRecu(), script) << cible;
    }
}

TEST_F(Installation, PowerShellSeulementDansLesDossiersDuPath) {
    // A powershell.exe in the current folder, which PATH names only by
    // relative entries: never run.
    ASSERT_TRUE(plateforme::ecrireFichier(chemin("powershell.exe"),
                                          plateforme::lireFichier(dossierFauxPowershell() + "\\powershell.exe", 1 << 26)
                                              .value_or("")));
    ASSERT_TRUE(SetCurrentDirectoryW(plateforme::large(racine_).c_str()));
    test::VariableTemporaire sortie("KAVRI_FAUX_POWERSHELL_SORTIE", sortie_);
    // Relative, empty and absent entries. racine_ is the current folder, so a search that accepted
    // "." or an empty entry would find the copy made above.
    for (const char* path : {".", ";.;", "", ".\\;kavri-absent", "C:\\kavri-absent"}) {
        test::VariableTemporaire variable("PATH", std::string(path));
        EXPECT_EQ(powershellDansPath(), std::nullopt) << path;
        raccourci("C:\\Kavri Morvane\\KavriLauncher.exe");  // reports nothing
        EXPECT_EQ(scriptRecu(), std::nullopt) << path;
    }
    const std::string dossier = dossierFauxPowershell();
    {
        test::VariableTemporaire variable("PATH", std::string(1, '"').append(dossier).append(1, '"'));
        EXPECT_EQ(powershellDansPath(), dossier + "\\powershell.exe");
    }

    // A quoted entry keeps its semicolons: the folder is "a;b", not "a" and "b".
    const std::string pointVirgule = chemin("a;b");
    ASSERT_TRUE(plateforme::creerDossiers(pointVirgule));
    ASSERT_TRUE(plateforme::ecrireFichier(pointVirgule + "\\powershell.exe",
                                          plateforme::lireFichier(dossier + "\\powershell.exe", 1 << 26).value_or("")));
    // The double's own folder comes last on purpose: if the quoted entry were cut at its
    // semicolon, the search would end there and return another path.
    test::VariableTemporaire variable("PATH", "C:\\kavri-absent;\"" + pointVirgule + "\";" + dossier);
    EXPECT_EQ(powershellDansPath(), pointVirgule + "\\powershell.exe");
}

}  // namespace
}  // namespace kavri::app
