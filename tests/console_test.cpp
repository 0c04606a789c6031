#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "KavriLauncher/console/console.hpp"
#include "commun/encodage.hpp"
#include "support/flux_standard.hpp"
#include "support/lanceur_test.hpp"

using namespace kavri;
using app::Etat;

namespace {

using namespace std::chrono_literals;

// A console interface writing into a text, on a clock that the test moves.
class Console : public ::testing::Test {
protected:
    static Etat occupe(int i) {
        Etat e;
        e.Texte = "Vérification des fichiers…";
        e.Detail = std::to_string(i) + " / 1000";
        e.Fait = i;
        e.Total = 1000;
        e.Occupe = true;
        return e;
    }
    static Etat final() {
        Etat e;
        e.Texte = "Le jeu est à jour.";
        e.Detail = "Version 3";
        e.Pret = true;
        return e;
    }

    test::LangueImposee fr{"fr"};
    std::string sortie;
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point{} + 1h;
    app::consoleUI ui{[this](std::string_view texte) { sortie += texte; }, [this] { return t; }};
};

}  // namespace

TEST_F(Console, MilleEtatsOccupesUneLignePuisLeDernierAvantLEtatFinal) {
    for (int i = 1; i <= 1000; ++i) ui.afficher(occupe(i));
    EXPECT_EQ(sortie, "Vérification des fichiers…  1 / 1000\n");
    // The latest state is kept even when it is not printed.
    EXPECT_EQ(ui.etatCourant().Fait, 1000);

    // A few milliseconds later: the final progress, then the final state.
    t += 3ms;
    ui.afficher(final());
    EXPECT_EQ(sortie,
              "Vérification des fichiers…  1 / 1000\nVérification des fichiers…  1000 / 1000\n"
              "Le jeu est à jour.  Version 3\n");
}

TEST_F(Console, OccupeImprimeDeNouveauAuBoutDUneDemiSeconde) {
    ui.afficher(occupe(1));
    t += 499ms;
    ui.afficher(occupe(2));
    t += 1ms;
    ui.afficher(occupe(3));
    ui.afficher(occupe(4));
    t += 500ms;
    ui.afficher(occupe(5));
    // The busy line printed last is not printed twice.
    ui.afficher(final());
    EXPECT_EQ(sortie,
              "Vérification des fichiers…  1 / 1000\nVérification des fichiers…  3 / 1000\n"
              "Vérification des fichiers…  5 / 1000\nLe jeu est à jour.  Version 3\n");
}

TEST_F(Console, UneLigneAPartVientApresLOccupeRetenu) {
    ui.afficher(occupe(1));
    ui.afficher(occupe(2));
    ui.ligne("Lancement du jeu…\n");
    ui.ligne("encore\n");
    EXPECT_EQ(sortie, "Vérification des fichiers…  1 / 1000\nVérification des fichiers…  2 / 1000\nLancement du jeu…\nencore\n");
}

TEST_F(Console, TexteTraduitDetailTelQuelEtDetailVide) {
    test::LangueImposee en("en");
    Etat e;
    e.Texte = "Le jeu est à jour.";
    ui.afficher(e);
    e.Texte = "un texte sans traduction";
    e.Detail = "Détail : 3 Mo";
    e.Erreur = true;
    ui.afficher(e);
    const std::string attendu = std::string(app::T("Le jeu est à jour.")) + "  \nun texte sans traduction  Détail : 3 Mo\n";
    EXPECT_EQ(sortie, attendu);
    EXPECT_NE(app::T("Le jeu est à jour."), "Le jeu est à jour.");
}

TEST_F(Console, AppelsConcurrentsLignesEntieres) {
    std::vector<std::thread> fils;
    for (int f = 0; f < 8; ++f)
        fils.emplace_back([this, f] {
            for (int i = 0; i < 200; ++i) {
                Etat e;
                e.Texte = "fil " + std::to_string(f);
                e.Detail = std::string(50, static_cast<char>('a' + f));
                ui.afficher(e);
            }
        });
    for (auto& fil : fils) fil.join();
    std::size_t n = 0, debut = 0;
    while (debut < sortie.size()) {
        std::size_t fin = sortie.find('\n', debut);
        ASSERT_NE(fin, std::string::npos);
        std::string ligne = sortie.substr(debut, fin - debut);
        ASSERT_EQ(ligne.size(), 5u + 2 + 50) << ligne;
        EXPECT_EQ(ligne.substr(7), std::string(50, ligne[4] - '0' + 'a'));
        ++n;
        debut = fin + 1;
    }
    EXPECT_EQ(n, 1600u);
}

// A console takes UTF-16 in pieces that never split a character; a file or
// a pipe takes the bytes as they are, LF alone.
TEST(FluxTexte, ConsoleEnUtf16RedirectionEnOctets) {
    // A character outside the basic plane across the first piece's end.
    const std::string texte = std::string(plateforme::pieceConsole - 1, 'a') + "\xF0\x9F\x8E\xAE Проверка…\n";
    std::vector<std::u16string> pieces;
    std::string octets;
    plateforme::FluxTexte flux{.console = true,
                        .ecrireUtf16 = [&](std::u16string_view p) { pieces.emplace_back(p); },
                        .ecrireOctets = [&](std::string_view o) { octets += o; }};
    plateforme::ecrire(flux, texte);
    std::u16string tout;
    for (const auto& p : pieces) {
        EXPECT_LE(p.size(), plateforme::pieceConsole);
        EXPECT_FALSE(p.back() >= 0xD800 && p.back() <= 0xDBFF);
        tout += p;
    }
    EXPECT_EQ(pieces.size(), 2u);
    EXPECT_EQ(tout, utf8VersUtf16(texte));
    EXPECT_TRUE(octets.empty());

    flux.console = false;
    pieces.clear();
    plateforme::ecrire(flux, texte);
    EXPECT_EQ(octets, texte);
    EXPECT_TRUE(pieces.empty());
}

// The process's own standard output sent into a file (Windows: WriteFile on
// the handle, no console, no CR added).
TEST(FluxTexte, SortieStandardRedirigeeRecoitLesOctetsUtf8) {
    const std::string fichier = essai::depuisChemin(std::filesystem::temp_directory_path()) + "/kavri-sortie-é-" +
                                std::to_string(std::random_device{}()) + ".txt";
    const std::string texte = "Vérification des fichiers…  Проверка  1 / 2\nÉtat final\n";
    {
        test::SortieStandardRedirigee redirection(fichier);
        ASSERT_TRUE(redirection.active());
        EXPECT_FALSE(plateforme::fluxSortie().console);
        plateforme::ecrireSortie(texte);
    }
    EXPECT_EQ(test::contenuDe(fichier), texte);
    (void)plateforme::supprimer(fichier);
}

// The text mode's own lines around an update: the final progress, the
// final state, the error and the game start.
using ModeConsole = test::LanceurTest;

TEST_F(ModeConsole, JouerDitCeQuiSEstPasse) {
    const auto exeEcho = plateforme::cheminExecutable();
    ASSERT_TRUE(exeEcho);
    const std::string echo = test::contenuDe(
        essai::depuisChemin(essai::versChemin(*exeEcho).parent_path() / essai::versChemin(KAVRI_ECHO_ARGUMENTS)));
    struct Cas {
        const char* nom;
        bool etatBloque;  // the state cannot be saved
        int statut;
        std::vector<std::string> lignes;  // the start of each line printed
    } cas[] = {
        {"installation", false, 0,
         {"Recherche des mises à jour…  \n", "Téléchargement de la mise à jour…  ", "Le jeu est à jour.  Version 3\n",
          "Lancement du jeu…\n"}},
        // The last count reads every entry checked, the launcher's own
        // (skipped, the last one) among them.
        {"jeu à jour, état impossible à écrire", true, 1,
         {"Recherche des mises à jour…  \n", "Vérification des fichiers…  2 / 2\n",
          "Impossible d'écrire dans le dossier du jeu.  ", "ERREUR : ", "Lancement du jeu…\n"}},
    };
    const auto t = std::chrono::steady_clock::now();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        l->maintenant = [t] { return t; };
        if (c.etatBloque) {
            ecrire("jeu.exe", echo);
            ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-etat.json.tmp/x")));
        }
        // The echo helper's arguments: the file to write, its exit code, its pause.
        std::string json = manifesteJson(3, {{"jeu.exe", echo}, {"KavriLauncher.exe", "le launcher"}});
        json.replace(json.find(R"(["-x"])"), 6, R"(["jeu-lance.txt","0","0"])");
        servirManifeste(json);
        std::string sortie;
        app::consoleUI console([&sortie](std::string_view texte) { sortie += texte; }, [t] { return t; });
        l->ui = &console;
        EXPECT_EQ(app::executerModeConsole(*l, console, true, {}), c.statut);

        std::vector<std::string> lignes;
        for (std::size_t debut = 0; debut < sortie.size();) {
            std::size_t fin = std::min(sortie.find('\n', debut), sortie.size() - 1);
            lignes.push_back(sortie.substr(debut, fin - debut + 1));
            debut = fin + 1;
        }
        ASSERT_EQ(lignes.size(), c.lignes.size()) << sortie;
        for (std::size_t i = 0; i < lignes.size(); ++i) EXPECT_TRUE(lignes[i].starts_with(c.lignes[i])) << lignes[i];
        // The game ran: the echo helper writes the file its first argument names.
        for (int i = 0; i < 1000 && !plateforme::existe(chemin("jeu-lance.txt")); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(plateforme::existe(chemin("jeu-lance.txt")));
        // Its end: Windows deletes no running executable.
        for (int i = 0; i < 1000 && !plateforme::supprimer(chemin("jeu.exe")); ++i) std::this_thread::sleep_for(10ms);
    }
}

// An update from a server whose address carries a password fails: the log's
// end line, the lines printed and the error state quote the address, never
// the password, whatever it holds (percent-encoded ones reach the server; a
// raw '#', '/' or space makes an address that the client cannot even use).
TEST_F(ModeConsole, AucunMotDePasseNiAuJournalNiALEcran) {
    const char* motsDePasse[] = {"S3cretPW", "Mdp%23Secret%2F", "Mdp#Secret", "Mdp/Secret", "Mdp Secret",
                                 "Mdp@Secret", "Mdp\"Secret"};
    for (const std::string mdp : motsDePasse) {
        SCOPED_TRACE(mdp);
        repartir();
        l->url = "http://alice:" + mdp + "@127.0.0.1:" + std::to_string(serveur.port()) + "/";
        // The manifest comes; an object's answer is no HTTP, and its request's error names the address.
        const std::string json = manifesteJson(2, {{"jeu.exe", "programme"}});
        servirManifeste(json);
        serveur.route(test::routeObjet(entree("jeu.exe", "programme")),
                      test::ReponseTest{.brut = "pas du HTTP\r\n\r\n"});
        std::string sortie;
        plateforme::FluxTexte flux;
        flux.ecrireOctets = [&sortie](std::string_view t) { sortie += t; };
        app::consoleUI console([&flux](std::string_view texte) { plateforme::ecrire(flux, texte); });
        l->ui = &console;
        EXPECT_EQ(app::executerModeConsole(*l, console, false, {}), 1);

        const std::string journal = test::contenuDe(chemin("kavri-launcher.log"));
        const std::string detail = console.etatCourant().Detail;
        for (const std::string& texte : {journal, sortie, detail}) {
            EXPECT_EQ(texte.find("Secret"), std::string::npos) << texte;
            EXPECT_EQ(texte.find("S3cretPW"), std::string::npos) << texte;
            EXPECT_EQ(texte.find("alice"), std::string::npos) << texte;
        }
        EXPECT_NE(sortie.find("ERREUR : "), std::string::npos) << sortie;
        if (mdp == "S3cretPW") {
            // The request reached the server: the address is in the end line, without its credentials.
            EXPECT_NE(journal.find("fin de la mise à jour"), std::string::npos) << journal;
            EXPECT_NE(journal.find("http://127.0.0.1:" + std::to_string(serveur.port()) + "/"), std::string::npos)
                << journal;
        }
    }
}
