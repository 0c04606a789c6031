#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "KavriLauncher/console.hpp"
#include "support/lanceur_test.hpp"

using namespace kavri;
using app::Etat;

namespace {

// A console interface writing into a temporary file, read back whole.
class Console : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(fichier, nullptr); }
    void TearDown() override {
        if (fichier != nullptr) std::fclose(fichier);
    }
    std::string sortie() {
        std::fflush(fichier);
        std::rewind(fichier);
        std::string s;
        char tampon[4096];
        std::size_t n;
        while ((n = std::fread(tampon, 1, sizeof tampon, fichier)) > 0) s.append(tampon, n);
        std::fseek(fichier, 0, SEEK_END);
        return s;
    }
    static Etat occupe(int i) {
        Etat e;
        e.Texte = "Vérification des fichiers…";
        e.Detail = std::to_string(i) + " / 1000";
        e.Fait = i;
        e.Total = 1000;
        e.Occupe = true;
        return e;
    }

    test::LangueImposee fr{"fr"};
    std::FILE* fichier = std::tmpfile();
    app::consoleUI ui{fichier};
};

}  // namespace

TEST_F(Console, MilleEtatsOccupesUneLignePuisLEtatFinalAussitot) {
    const auto debut = std::chrono::steady_clock::now();
    for (int i = 1; i <= 1000; ++i) ui.afficher(occupe(i));
    ASSERT_LT(std::chrono::steady_clock::now() - debut, std::chrono::milliseconds(500));
    EXPECT_EQ(sortie(), "Vérification des fichiers…  1 / 1000\n");
    // The latest state is kept even when it is not printed.
    EXPECT_EQ(ui.etatCourant().Fait, 1000);

    Etat final;
    final.Texte = "Le jeu est à jour.";
    final.Detail = "Version 3";
    final.Pret = true;
    ui.afficher(final);
    EXPECT_EQ(sortie(), "Vérification des fichiers…  1 / 1000\nLe jeu est à jour.  Version 3\n");
}

TEST_F(Console, OccupeApresUnDemiSecondeImprimeDeNouveau) {
    ui.afficher(occupe(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    ui.afficher(occupe(2));
    ui.afficher(occupe(3));
    EXPECT_EQ(sortie(), "Vérification des fichiers…  1 / 1000\nVérification des fichiers…  2 / 1000\n");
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
    EXPECT_EQ(sortie(), attendu);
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
    for (auto& t : fils) t.join();
    std::string s = sortie();
    std::size_t n = 0, debut = 0;
    while (debut < s.size()) {
        std::size_t fin = s.find('\n', debut);
        ASSERT_NE(fin, std::string::npos);
        std::string ligne = s.substr(debut, fin - debut);
        ASSERT_EQ(ligne.size(), 5u + 2 + 50) << ligne;
        EXPECT_EQ(ligne.substr(7), std::string(50, ligne[4] - '0' + 'a'));
        ++n;
        debut = fin + 1;
    }
    EXPECT_EQ(n, 1600u);
}
