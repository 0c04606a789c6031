// The window's record without its painting: what background work posts, the
// test-and-set that lets one piece of work run at a time, and the buttons
// that each display state enables. Message-only windows: no display needed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "KavriLauncher/fenetre_windows.hpp"

using namespace kavri::app;

namespace {

// A message-only window of the test thread, and the messages posted to it.
class Taches : public ::testing::Test {
protected:
    void SetUp() override {
        f.hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(f.hwnd, nullptr);
    }
    void TearDown() override { DestroyWindow(f.hwnd); }

    // The private messages waiting for the window, in their order.
    std::vector<UINT> postes() {
        std::vector<UINT> v;
        MSG msg;
        while (PeekMessageW(&msg, f.hwnd, WM_APP, WM_APP + 2, PM_REMOVE)) v.push_back(msg.message);
        return v;
    }

    fenetre f;
};

Etat etatTexte(const char* texte) {
    Etat e;
    e.Texte = texte;
    return e;
}

}  // namespace

TEST_F(Taches, TravailEnCoursRienNeDemarreNiNestPoste) {
    // A click that reaches the window before the buttons are disabled. No
    // controller: a task that started would fail at once.
    f.etat = etatTexte("Téléchargement de la mise à jour…");
    f.etat.Occupe = true;
    f.lancerJeu();
    f.lancerVerification(true);
    EXPECT_TRUE(postes().empty());
    EXPECT_EQ(f.etat.Texte, "Téléchargement de la mise à jour…");
    EXPECT_TRUE(f.etat.Occupe);
}

TEST_F(Taches, EchecEtatErreurJouableEtMessage) {
    Etat e = etatTexte("Le jeu s'est fermé juste après son lancement.");
    e.Detail = "code 0 (0x0)";
    f.echouer("premier", e);
    f.echouer("second", e);
    EXPECT_EQ(postes(), (std::vector<UINT>{wmEtat, wmMessage, wmEtat, wmMessage}));
    EXPECT_EQ(f.etat.Texte, e.Texte);
    EXPECT_EQ(f.etat.Detail, "code 0 (0x0)");
    EXPECT_TRUE(f.etat.Pret);
    EXPECT_TRUE(f.etat.Erreur);
    EXPECT_FALSE(f.etat.Occupe);
    // A message not yet shown is replaced by the newer one.
    EXPECT_EQ(f.message, "second");
}

TEST_F(Taches, AfficherDePlusieursThreadsUnMessageParEtat) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this] {
            for (int j = 0; j < 50; ++j) f.afficher(etatTexte("Installation des fichiers…"));
        });
    for (auto& t : threads) t.join();
    const auto v = postes();
    EXPECT_EQ(v.size(), 400u);
    EXPECT_EQ(std::count(v.begin(), v.end(), wmEtat), 400);
    EXPECT_EQ(f.etat.Texte, "Installation des fichiers…");
}

TEST_F(Taches, BoutonsSelonLEtat) {
    // Buttons of their own, message-only too.
    f.jouer = CreateWindowExW(0, L"BUTTON", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    f.reparer = CreateWindowExW(0, L"BUTTON", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(f.jouer && f.reparer);
    struct Cas {
        bool pret, occupe, jouer, reparer;
    } cas[] = {
        {false, false, false, true},
        {true, false, true, true},
        {false, true, false, false},
        {true, true, false, false},
    };
    for (const auto& c : cas) {
        Etat e;
        e.Pret = c.pret;
        e.Occupe = c.occupe;
        f.afficher(e);
        f.surEtat();
        EXPECT_EQ(IsWindowEnabled(f.jouer) != FALSE, c.jouer) << c.pret << c.occupe;
        EXPECT_EQ(IsWindowEnabled(f.reparer) != FALSE, c.reparer) << c.pret << c.occupe;
    }
    DestroyWindow(f.jouer);
    DestroyWindow(f.reparer);
}
