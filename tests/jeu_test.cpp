/*
 * Checks the launcher's log and the start of the game. The log tests call journal directly and
 * read back kavri-launcher.log and its older generation ".1". Apart from the one that expects "jeu
 * non installé", the start tests write a state, answer the manifest request with 404 and call
 * verifier first, because demarrerJeu and jouer need the manifest that this run rebuilds from the
 * state. That run also leaves two lines in the log, which lignesApresLaMiseAJour checks and
 * removes before the lines of the start are compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "commun/encodage.hpp"
#include "plateforme/processus.hpp"
#include "support/lanceur_test.hpp"

using namespace kavri;
using test::contenuDe;

namespace {

using Jeu = test::LanceurTest;

// The echo helper beside the test executable: it writes its working folder
// and its arguments (in hexadecimal, one per line) into the file named by
// its first argument.
std::string aideEcho() {
    auto exe = plateforme::cheminExecutable();
    if (!exe) return {};
    return essai::depuisChemin(essai::versChemin(*exe).parent_path() / essai::versChemin(KAVRI_ECHO_ARGUMENTS));
}

// Cuts at '\n' and keeps a '\r' before it. An empty line counts, but a final '\n' adds none:
// "a\n\nb\n" gives "a", "" and "b". The echo helper's empty last argument relies on this.
std::vector<std::string> lignes(const std::string& texte) {
    std::vector<std::string> r;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        std::size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos) fin = texte.size();
        r.push_back(texte.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return r;
}

// The lines of the launch log after the two that the update run left (no
// manifest served: the game installed before starts).
std::vector<std::string> lignesApresLaMiseAJour(const std::string& chemin) {
    std::vector<std::string> r = lignes(contenuDe(chemin));
    EXPECT_GE(r.size(), 2u);
    // EXPECT_GE does not leave the function, so this return keeps r[0] and r[1] from being read
    // when the lines are missing.
    if (r.size() < 2) return r;
    EXPECT_NE(r[0].find("  début de la mise à jour : "), std::string::npos) << r[0];
    EXPECT_NE(r[1].find("  fin de la mise à jour en "), std::string::npos) << r[1];
    r.erase(r.begin(), r.begin() + 2);
    return r;
}

// "2024-03-07 09:05:00": digits where the date and time have them.
bool horodatage(std::string_view s) {
    // Checks the shape of the first 19 characters, not their values: "9999-99-99 99:99:99" passes,
    // and what follows them is ignored.
    constexpr std::string_view forme = "dddd-dd-dd dd:dd:dd";
    if (s.size() < forme.size()) return false;
    for (std::size_t i = 0; i < forme.size(); ++i) {
        bool chiffre = s[i] >= '0' && s[i] <= '9';
        if (forme[i] == 'd' ? !chiffre : s[i] != forme[i]) return false;
    }
    return true;
}

// A log line: the time, two spaces, then `reste`.
bool ligneJournal(std::string_view ligne, std::string_view reste) {
    // horodatage comes first because substr(19) throws on a shorter line.
    return horodatage(ligne) && ligne.substr(19) == std::string("  ") + std::string(reste);
}

}  // namespace

// Four known codes get a phrase; the others give the number in decimal and hexadecimal. The code
// is unsigned, so 0xFFFFFFFF reads 4294967295 and not -1.
TEST(JeuCodeSortie, Textes) {
    struct {
        std::uint32_t code;
        const char* texte;
    } cas[] = {
        {0xC0000005, "plantage au démarrage (0xC0000005)"},
        {0xC000007B, "DLL abîmée ou de mauvaise architecture (0xC000007B)"},
        {0xC0000135, "DLL introuvable (0xC0000135)"},
        {0xC0000142, "échec d'initialisation d'une DLL (0xC0000142)"},
        {0xFFFFFFFF, "code 4294967295 (0xFFFFFFFF)"},
        {1, "code 1 (0x1)"},
        {0, "code 0 (0x0)"},
    };
    for (const auto& c : cas) EXPECT_EQ(app::texteCodeSortie(c.code), c.texte) << c.code;
}

TEST_F(Jeu, JournalLigneHorodateeEnCRLF) {
    l->journal("jeu lancé : %s (pid %d) %v", "C:\\Jeu\\jeu.exe", 42, Erreur("cause"));
    l->journal("deux\nlignes");
    const std::string texte = contenuDe(chemin("kavri-launcher.log"));
    const std::string premiere = "jeu lancé : C:\\Jeu\\jeu.exe (pid 42) cause\r\n";
    ASSERT_GT(texte.size(), 19 + 2 + premiere.size()) << texte;
    // 19 characters of time, 2 spaces, then the message with its CR LF. Line breaks inside a
    // message stay as given, so the second entry covers two lines of the file under a single time.
    const std::size_t fin = 19 + 2 + premiere.size();
    EXPECT_TRUE(ligneJournal(std::string_view(texte).substr(0, fin), premiere)) << texte;
    EXPECT_TRUE(ligneJournal(std::string_view(texte).substr(fin), "deux\nlignes\r\n")) << texte;
}

TEST_F(Jeu, JournalRotationAuDelaDUnMio) {
    const std::string log = chemin("kavri-launcher.log");
    // Exactly 1 MiB: kept, the line goes at its end.
    ecrire("kavri-launcher.log", std::string(1048576, 'a'));
    ecrire("kavri-launcher.log.1", "ancienne génération");
    l->journal("une ligne");
    EXPECT_EQ(contenuDe(log + ".1"), "ancienne génération");
    EXPECT_GT(contenuDe(log).size(), 1048576u);

    // One byte more: renamed over ".1" before the next line, which starts a new file.
    ecrire("kavri-launcher.log", std::string(1048577, 'b'));
    l->journal("après rotation");
    EXPECT_EQ(contenuDe(log + ".1"), std::string(1048577, 'b'));
    const std::string nouveau = contenuDe(log);
    EXPECT_TRUE(nouveau.ends_with("  après rotation\r\n")) << nouveau;
    // The size proves that the new file holds this line alone.
    EXPECT_EQ(nouveau.size(), 19 + 2 + std::string("après rotation\r\n").size());
}

TEST_F(Jeu, JournalDepuisPlusieursFilsSansMelange) {
    // Starts at 1048000 bytes, 576 below 1 MiB. A line takes 137 or 138 bytes, so the limit is
    // passed with the fifth line and the rotation falls while the threads are writing.
    ecrire("kavri-launcher.log", std::string(1047998, 'a') + "\r\n");
    std::vector<std::thread> fils;
    for (int f = 0; f < 4; ++f)
        fils.emplace_back([this, f] {
            for (int i = 0; i < 50; ++i) l->journal("fil %d ligne %d %s", f, i, std::string(100, 'x'));
        });
    for (auto& t : fils) t.join();
    // Every line is whole, and none is lost across the rotation.
    std::string tout = contenuDe(chemin("kavri-launcher.log.1")) + contenuDe(chemin("kavri-launcher.log"));
    int n = 0;
    for (const auto& l : lignes(tout)) {
        if (l.starts_with("aaaa")) continue;
        EXPECT_TRUE(horodatage(l) && l.substr(19, 6) == "  fil " && l.ends_with(" " + std::string(100, 'x') + "\r"))
            << l;
        ++n;
    }
    EXPECT_EQ(n, 200);
}

TEST_F(Jeu, JournalImpossibleSansErreurVisible) {
    // The log's name is taken by a folder: nothing is written, nothing fails.
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-launcher.log/x")));
    l->journal("perdue");
    EXPECT_TRUE(plateforme::existe(chemin("kavri-launcher.log/x")));
}

// verifier has not run, so no manifest is known. A refused start must not create the log either.
TEST_F(Jeu, SansManifesteRienNestLanceNiJournalise) {
    auto p = l->demarrerJeu();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().texte(), "jeu non installé");
    EXPECT_FALSE(plateforme::existe(chemin("kavri-launcher.log")));
}

// The game started with its arguments in its working folder, written with
// forward slashes in the manifest; the defaults put in place and logged.
TEST_F(Jeu, DemarrerAvecArgumentsDossierEtReglages) {
    const std::string aide = aideEcho();
    ASSERT_FALSE(aide.empty());
    const bool windows = aide.ends_with(".exe");
    const std::string exeJeu = windows ? "bin/x64/jeu.exe" : "bin/x64/jeu";
    // The echo helper's bytes take the place of the game, so the process started below can report
    // what it received.
    ecrire(exeJeu, contenuDe(aide));
    ecrire("Data/Etc/ps-defaut.dat", "défauts");
    const std::string sortie = chemin("écho.txt");
    maj::Etat e;
    e.Version = 30;
    // The helper writes to the file named first and exits with the second argument, here 7. The
    // later ones try the quoting: a space, a double quote, an accent and an empty string.
    e.Lancer = maj::Lancement{exeJeu, {sortie, "7", "0", "avec espace", "guillemet \" é", ""}, "bin/x64"};
    ASSERT_TRUE(l->client().ecrireEtat(e));
    serveur.route("/manifest.json", test::ReponseTest{.statut = 404});
    ASSERT_FALSE(l->verifier(false));
    ASSERT_TRUE(ui.dernier().Pret);

    auto p = l->demarrerJeu();
    ASSERT_TRUE(p) << p.error().texte();
    auto code = p->attendre();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7u);

    auto ecrit = lignes(contenuDe(sortie));
    // One line for the working folder and six for the arguments, the empty last one included.
    ASSERT_EQ(ecrit.size(), 7u) << contenuDe(sortie);
    std::vector<std::string> recu;
    // An undecodable line becomes a text that no argument has, so the comparison fails and shows
    // it.
    for (const auto& h : ecrit) recu.push_back(decoderHex(h).value_or("<hex ?>"));
    EXPECT_TRUE(recu[0].ends_with("x64")) << recu[0];
    // The two entries skipped are the folder, checked above, and the output path.
    EXPECT_EQ(std::vector<std::string>(recu.begin() + 2, recu.end()),
              (std::vector<std::string>{"7", "0", "avec espace", "guillemet \" é", ""}));

    EXPECT_EQ(contenuDe(chemin("Data/Etc/ps.dat")), "défauts");
    auto journal = lignesApresLaMiseAJour(chemin("kavri-launcher.log"));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_NE(journal[0].find("  réglages par défaut appliqués (Data/Etc/ps-defaut.dat → Data/Etc/ps.dat)\r"),
              std::string::npos);
    EXPECT_NE(journal[1].find("  jeu lancé : " + l->lancement()->executable + " (pid " +
                              std::to_string(p->pid()) + ")\r"),
              std::string::npos)
        << journal[1];
}

TEST_F(Jeu, ReglagesEnEchecJournalisesPuisJeuLance) {
    const std::string aide = aideEcho();
    const std::string exeJeu = aide.ends_with(".exe") ? "jeu.exe" : "jeu";
    ecrire(exeJeu, contenuDe(aide));
    ecrire("Data/Etc/ps-defaut.dat", "défauts");
    // The copy's temporary name is taken by a folder.
    ASSERT_TRUE(plateforme::creerDossiers(chemin("Data/Etc/ps.dat.tmp/x")));
    maj::Etat e;
    e.Version = 1;
    e.Lancer = maj::Lancement{exeJeu, {chemin("écho.txt"), "0", "0"}, ""};
    ASSERT_TRUE(l->client().ecrireEtat(e));
    serveur.route("/manifest.json", test::ReponseTest{.statut = 404});
    ASSERT_FALSE(l->verifier(false));

    // Failing to copy the default settings must not keep the game from starting; the log then has
    // the copy's error before the start.
    auto p = l->demarrerJeu();
    ASSERT_TRUE(p) << p.error().texte();
    ASSERT_TRUE(p->attendre());
    auto journal = lignesApresLaMiseAJour(chemin("kavri-launcher.log"));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_NE(journal[0].find("  recopie de Data/Etc/ps-defaut.dat impossible : "), std::string::npos) << journal[0];
    EXPECT_NE(journal[1].find("  jeu lancé : "), std::string::npos) << journal[1];
}

TEST_F(Jeu, EchecDuLancementJournaliseEtRendu) {
    // The state names an executable that was not put on disk, so Pret stays false and jouer fails.
    // The same error text must reach both the caller and the log.
    poserEtat(1, "absent.exe");
    serveur.route("/manifest.json", test::ReponseTest{.statut = 404});
    ASSERT_FALSE(l->verifier(false));
    EXPECT_FALSE(ui.dernier().Pret);
    auto r = l->jouer();
    ASSERT_FALSE(r);
    auto journal = lignesApresLaMiseAJour(chemin("kavri-launcher.log"));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_NE(journal[0].find("  lancement de " + l->lancement()->executable + " impossible : " + r.error().texte() + "\r"),
              std::string::npos)
        << journal[0];
}
