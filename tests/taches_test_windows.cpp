// The window's record without its painting: what background work posts, the
// test-and-set that lets one piece of work run at a time, and the buttons
// that each display state enables. Message-only windows: no display needed.
#include <gtest/gtest.h>

#include <windows.h>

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

    // Waits, at most 5 s, for the display pause's timer and takes its message.
    bool attendreMinuterie() {
        const ULONGLONG limite = GetTickCount64() + 5000;
        MSG msg;
        for (;;) {
            if (PeekMessageW(&msg, f.hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) return msg.wParam == minuterieAffichage;
            const ULONGLONG maintenant = GetTickCount64();
            if (maintenant >= limite) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(limite - maintenant), QS_TIMER);
        }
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
    // The second state rides with the first wmEtat, still waiting.
    EXPECT_EQ(postes(), (std::vector<UINT>{wmEtat, wmMessage, wmMessage}));
    EXPECT_EQ(f.etat.Texte, e.Texte);
    EXPECT_EQ(f.etat.Detail, "code 0 (0x0)");
    EXPECT_TRUE(f.etat.Pret);
    EXPECT_TRUE(f.etat.Erreur);
    EXPECT_FALSE(f.etat.Occupe);
    // A message not yet shown is replaced by the newer one.
    EXPECT_EQ(f.message, "second");
}

TEST_F(Taches, EtatsEnRafaleUnMessagePuisLeDernierApresLaPause) {
    // Download workers report at once: one wmEtat is posted.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this, i] {
            for (int j = 0; j < 50; ++j) {
                Etat e = etatTexte("Téléchargement de la mise à jour…");
                e.Fait = i * 50 + j;
                f.afficher(e);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(postes(), std::vector<UINT>{wmEtat});
    f.surEtat();

    // During the pause that follows, a newer state posts nothing; the pause's
    // end shows it and starts another pause.
    f.afficher(etatTexte("Installation des fichiers…"));
    EXPECT_TRUE(postes().empty());
    ASSERT_TRUE(attendreMinuterie());
    f.surPauseFinie();
    EXPECT_FALSE(f.etatNouveau);
    EXPECT_EQ(f.etat.Texte, "Installation des fichiers…");

    // A pause without a newer state ends it: the next state is posted at once.
    ASSERT_TRUE(attendreMinuterie());
    f.surPauseFinie();
    f.afficher(etatTexte("Le jeu est à jour."));
    EXPECT_EQ(postes(), std::vector<UINT>{wmEtat});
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
