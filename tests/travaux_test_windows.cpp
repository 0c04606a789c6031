// The window's record without its painting: what the background work posts,
// the pause between two display states shown, the buttons that each state
// enables, and a launch stopped by the window's closing. Message-only
// windows: no display needed.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/procedures.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"
#include "support/dossier_jeu.hpp"

using namespace kavri::app;
namespace plateforme = kavri::plateforme;
namespace proc = kavri::proc;

namespace {

// A message-only window of the test thread, and the messages posted to it;
// a scratch game folder for the tests that need a controller.
class Travaux : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        f.hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(f.hwnd, nullptr);
    }
    void TearDown() override {
        for (HWND w : {f.jouer, f.reparer})
            if (w != nullptr) DestroyWindow(w);
        DestroyWindow(f.hwnd);
        DossierJeu::TearDown();
    }

    // Play and Repair, message-only too.
    void creerBoutons() {
        f.jouer = CreateWindowExW(0, L"BUTTON", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        f.reparer = CreateWindowExW(0, L"BUTTON", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(f.jouer && f.reparer);
    }

    // The private messages waiting for the window, in their order.
    std::vector<UINT> postes() {
        std::vector<UINT> v;
        MSG msg;
        while (PeekMessageW(&msg, f.hwnd, WM_APP, WM_APP + 2, PM_REMOVE)) v.push_back(msg.message);
        return v;
    }

    // The window's clock, moved by the tests.
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    fenetre f{[this] { return t; }};
};

Etat etatTexte(const char* texte) {
    Etat e;
    e.Texte = texte;
    return e;
}

}  // namespace

TEST_F(Travaux, DemandesDuTravailPostees) {
    Etat e = etatTexte("Le jeu s'est fermé juste après son lancement.");
    e.Detail = "code 0 (0x0)";
    f.afficher(e);
    f.signalerEchec("premier");
    f.afficher(e);
    f.signalerEchec("second");
    // The second state rides with the first wmEtat, still waiting.
    EXPECT_EQ(postes(), (std::vector<UINT>{wmEtat, wmMessage, wmMessage}));
    EXPECT_EQ(f.etats.courante().Detail, "code 0 (0x0)");
    // A message not yet shown is replaced by the newer one.
    EXPECT_EQ(f.message, "second");

    f.cacher();
    EXPECT_EQ(postes(), std::vector<UINT>{wmCacher});
    f.fermer();
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, f.hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(f.proprietaire(), f.hwnd);
}

TEST_F(Travaux, EtatsEnRafaleUnMessagePuisLeDernierApresLaPause) {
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
    // end (its timer, set by the state shown) shows it and starts another pause.
    f.afficher(etatTexte("Installation des fichiers…"));
    EXPECT_TRUE(postes().empty());
    EXPECT_TRUE(KillTimer(f.hwnd, minuterieAffichage));
    f.surPauseFinie();
    EXPECT_EQ(f.etat.Texte, "Installation des fichiers…");

    // A pause without a newer state ends it: the next state is posted at once.
    f.surPauseFinie();
    f.afficher(etatTexte("Le jeu est à jour."));
    EXPECT_EQ(postes(), std::vector<UINT>{wmEtat});
    KillTimer(f.hwnd, minuterieAffichage);
}

TEST_F(Travaux, BoutonsSelonLEtat) {
    creerBoutons();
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
}

namespace {

// The window of the test below, and whether the next call of the
// substituted procedure fails.
fenetre* fenetreAppel = nullptr;
std::atomic<bool> echecAVenir{false};

// Whether this call fails: then another thread gives the final state while
// it runs, as a download's last report does.
bool echouerAppel() {
    if (!echecAVenir.exchange(false)) return false;
    std::thread([] {
        Etat e;
        e.Texte = "Le jeu est à jour.";
        e.Pret = true;
        fenetreAppel->afficher(e);
    }).join();
    return true;
}

BOOL posterOuEchouer(HWND h, UINT m, WPARAM w, LPARAM l) {
    return echouerAppel() ? FALSE : ::PostMessageW(h, m, w, l);
}
UINT_PTR minuterieOuEchec(HWND h, UINT_PTR id, UINT ms, TIMERPROC p) {
    return echouerAppel() ? 0 : ::SetTimer(h, id, ms, p);
}

}  // namespace

TEST_F(Travaux, EtatDonnePendantUnAppelQuiEchoueMontre) {
    creerBoutons();
    fenetreAppel = &f;
    struct Cas {
        const char* nom;
        std::function<void()> substituer;  // for the whole case
    };
    std::optional<decltype(proc::PostMessageW)::Substitution> poste;
    std::optional<decltype(proc::SetTimer)::Substitution> minuterie;
    const Cas cas[] = {
        {"PostMessageW", [&] { poste.emplace(proc::PostMessageW, posterOuEchouer); }},
        {"SetTimer", [&] { minuterie.emplace(proc::SetTimer, minuterieOuEchec); }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        f.etat = {};
        // Past the pause of the previous case.
        t += std::chrono::seconds(1);
        EnableWindow(f.jouer, FALSE);
        c.substituer();
        echecAVenir = true;
        Etat occupe;
        occupe.Texte = "Installation des fichiers…";
        occupe.Occupe = true;
        f.afficher(occupe);
        // The window thread shows each state posted, a few at most.
        for (int i = 0; i < 3 && !postes().empty(); ++i) f.surEtat();
        EXPECT_FALSE(echecAVenir);
        EXPECT_TRUE(IsWindowEnabled(f.jouer));
        EXPECT_EQ(f.etat.Texte, "Le jeu est à jour.");
        poste.reset();
        minuterie.reset();
        KillTimer(f.hwnd, minuterieAffichage);
    }
}

TEST_F(Travaux, FenetreFermeePendantLesComposantsAucunJeu) {
    // The game: the waiting helper, which ends at once since "fin-jeu" is there.
    auto courant = plateforme::cheminExecutable();
    ASSERT_TRUE(courant);
    std::error_code ec;
    std::filesystem::copy_file(essai::versChemin(*courant).parent_path() / KAVRI_PROGRAMME_ATTENTE,
                               essai::versChemin(chemin("jeu.exe")), ec);
    ASSERT_FALSE(ec) << ec.message();
    poser("fin-jeu", "");
    poser("Langue.txt", "fr\r\n");
    // The controller takes the folder's language: the other tests get theirs back.
    struct Langue {
        std::string avant = langueCourante();
        ~Langue() {
            std::lock_guard v(langueMu);
            langueActive = avant;
        }
    } langue;
    auto l = nouveauLanceur(racine_, chemin("lanceur/KavriLauncher.exe"));
    kavri::maj::Manifeste m;
    m.Version = 1;
    m.Lancer = kavri::maj::Lancement{"jeu.exe", {"fin-jeu"}, ""};
    l->retenirManifeste(m);
    l->ui = &f;
    f.l = l.get();

    // The window closes while the components are checked; every DLL is there.
    std::promise<HANDLE> tache;
    bool ferme = false;
    l->composants.presente = [&](const std::string&, std::uint16_t) {
        if (!ferme) {
            ferme = true;
            tache.set_value(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
            l->annulerTravail();
        }
        return true;
    };
    auto fil = tache.get_future();
    f.lancerJeu();
    ASSERT_EQ(fil.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const HANDLE h = fil.get();
    ASSERT_NE(h, nullptr);
    // The task's end, bounded.
    EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    CloseHandle(h);

    EXPECT_EQ(postes(), std::vector<UINT>{wmEtat});  // "Vérification des composants Windows…" only
    EXPECT_EQ(f.etats.courante().Texte, "Vérification des composants Windows…");
    auto journal = plateforme::lireFichier(chemin("kavri-launcher.log"), 1 << 20);
    EXPECT_EQ((journal ? *journal : "").find("jeu lancé"), std::string::npos);
}
