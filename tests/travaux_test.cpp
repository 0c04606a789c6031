// The controller's background work with the Windows components and the game
// process faked: the launch sequence's outcomes, one piece of work at a time,
// and the runner that owns the work's thread and its cancel function.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/controleur/travail.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"
#include "support/dossier_jeu.hpp"
#include "support/evenement.hpp"
#include "support/lanceur_test.hpp"

using namespace kavri;
using app::Etat;

namespace {

using namespace std::chrono_literals;

// Every state shown and every request of the work, in order, as texts.
class InterfaceTravaux : public app::interfaceJoueur {
public:
    void afficher(const Etat& e) override {
        noter(e.Texte + "|" + e.Detail + "|" + (e.Pret ? "P" : "") + (e.Occupe ? "O" : "") + (e.Erreur ? "E" : ""));
    }
    void cacher() override { noter("cacher"); }
    void fermer() override { noter("fermer"); }
    void signalerEchec(std::string texte) override { noter("échec " + texte); }

    // Waits, at most 10 s, for `n` entries; gives them all.
    std::vector<std::string> attendre(std::size_t n) {
        std::unique_lock v(mu_);
        cv_.wait_for(v, 10s, [&] { return notes_.size() >= n; });
        return notes_;
    }
    void vider() {
        std::lock_guard v(mu_);
        notes_.clear();
    }

private:
    void noter(std::string s) {
        std::lock_guard v(mu_);
        notes_.push_back(std::move(s));
        cv_.notify_all();
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> notes_;
};

class TravauxControleur : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        l = std::make_unique<app::lanceur>();
        l->racine = racine_;
        l->exe = chemin("KavriLauncher.exe");
        l->ui = &ui;
    }
    // The work's end: the controller's destruction waits for it.
    std::vector<std::string> fin(std::size_t n) {
        ui.attendre(n);
        l.reset();
        return ui.attendre(n);
    }
    std::string journal() {
        auto j = plateforme::lireFichier(chemin("kavri-launcher.log"), 1 << 20);
        return j ? *j : "";
    }

    test::LangueImposee fr{"fr"};
    InterfaceTravaux ui;
    std::unique_ptr<app::lanceur> l;
};

// A game that gives `issue` when watched, and the time it was watched for.
app::AttenteJeu jeu(Resultat<std::optional<std::uint32_t>> issue, std::chrono::milliseconds* attendu) {
    return [issue, attendu](std::chrono::milliseconds d) {
        *attendu = d;
        return issue;
    };
}

const std::string verification = "Vérification des composants Windows…||O";
const std::string lancement = "Lancement du jeu…||O";

}  // namespace

TEST_F(TravauxControleur, IssuesDuLancement) {
    const std::string cheminJournal = [&] {
        std::string c;
        plateforme::joindreChemin(c, racine_, "kavri-launcher.log");
        return c;
    }();
    // The message box's text for a game that closed with `sortie`.
    const auto explication = [&](const char* sortie) {
        return "échec " + fmt(app::T("Le jeu s'est fermé juste après son lancement (%s).\n\nVérifiez que votre "
                                     "antivirus n'a pas bloqué ou mis en quarantaine un fichier du jeu, puis cliquez "
                                     "sur Réparer.\n\nDétails : %s"),
                              sortie, cheminJournal);
    };
    struct Cas {
        const char* nom;
        Statut preparer;
        bool annuler;  // the window closes while the components are checked
        Resultat<std::optional<std::uint32_t>> issue;  // of the watch; unused when the start fails
        bool demarre;
        std::vector<std::string> attendu;
        const char* ligneJournal;  // empty: none
    };
    const Erreur panne("composant introuvable");
    const Cas cas[] = {
        {"composants refusés", echec(panne), false, std::nullopt, true,
         {verification, "Impossible de lancer le jeu.|composant introuvable|PE", "échec composant introuvable"}, ""},
        {"fermée pendant un échec des composants", echec(panne), true, std::nullopt, true, {verification}, ""},
        {"fermée pendant les composants", {}, true, std::nullopt, true, {verification}, ""},
        {"jeu non démarré", {}, false, std::nullopt, false,
         {verification, lancement, "Impossible de lancer le jeu.|pas de jeu|PE",
          "échec " + std::string(app::T("Impossible de lancer le jeu :\n")) + "pas de jeu"},
         ""},
        {"jeu toujours ouvert", {}, false, std::optional<std::uint32_t>{}, true,
         {verification, lancement, "cacher", "fermer"}, "jeu toujours ouvert après 20 s : le launcher se ferme"},
        {"jeu fermé, code 0", {}, false, std::optional<std::uint32_t>{0u}, true,
         {verification, lancement, "cacher", "Le jeu s'est fermé juste après son lancement.|code 0 (0x0)|PE",
          explication("code 0 (0x0)")},
         "le jeu s'est fermé tout de suite : code 0 (0x0)"},
        {"attente impossible", {}, false, echec(Erreur("pas d'état")), true,
         {verification, lancement, "cacher",
          "Le jeu s'est fermé juste après son lancement.|code 4294967295 (0xFFFFFFFF)|PE",
          explication("code 4294967295 (0xFFFFFFFF)")},
         "le jeu s'est fermé tout de suite : code 4294967295 (0xFFFFFFFF)"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ui.vider();
        ASSERT_TRUE(plateforme::ecrireFichier(chemin("kavri-launcher.log"), ""));
        l = std::make_unique<app::lanceur>();
        l->racine = racine_;
        l->ui = &ui;
        bool demarrerAppele = false;
        std::chrono::milliseconds surveille{};
        l->preparerLancement = [&c, controleur = l.get()](const Contexte&) {
            if (c.annuler) controleur->annulerTravail();
            return c.preparer;
        };
        l->demarrerLancement = [&]() -> Resultat<app::AttenteJeu> {
            demarrerAppele = true;
            if (!c.demarre) return echec(Erreur("pas de jeu"));
            return jeu(c.issue, &surveille);
        };
        l->lancerJeu();
        EXPECT_EQ(fin(c.attendu.size()), c.attendu);
        EXPECT_EQ(demarrerAppele, !c.annuler && c.preparer.has_value());
        if (demarrerAppele && c.demarre) {
            EXPECT_EQ(surveille, 20000ms);
        }
        if (*c.ligneJournal != '\0') {
            EXPECT_NE(journal().find(c.ligneJournal), std::string::npos) << journal();
        } else {
            EXPECT_EQ(journal(), "");
        }
    }
}

TEST_F(TravauxControleur, UnSeulTravailALaFois) {
    std::promise<void> libere;
    std::promise<void> commence;
    l->preparerLancement = [&, attente = libere.get_future().share()](const Contexte&) {
        commence.set_value();
        attente.wait_for(10s);
        return Statut(echec(Erreur("fin")));
    };
    l->lancerJeu();
    ASSERT_EQ(commence.get_future().wait_for(10s), std::future_status::ready);
    // Clicks that reach the window before its buttons are disabled.
    l->lancerJeu();
    l->lancerVerification(true);
    libere.set_value();
    EXPECT_EQ(fin(3), (std::vector<std::string>{verification, "Impossible de lancer le jeu.|fin|PE", "échec fin"}));
}

TEST(ExecuteurTravail, OccupeJusquALaFinPuisAnnuleEtAttenduALaDestruction) {
    std::promise<void> libere;
    auto attente = libere.get_future().share();
    std::atomic<bool> annule{false};
    {
        app::executeurTravail travaux;
        ASSERT_TRUE(travaux.occuper());
        travaux.executer([attente](const Contexte&) { attente.wait_for(10s); });
        EXPECT_FALSE(travaux.occuper());
        libere.set_value();
        // Free once the work has returned.
        const auto limite = std::chrono::steady_clock::now() + 10s;
        bool libre = false;
        while (!(libre = travaux.occuper()) && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
        ASSERT_TRUE(libre);

        // The next work, cancelled by the runner's destruction, which waits for it.
        travaux.executer([&annule](const Contexte& ctx) {
            (void)ctx.attendre(10s);
            annule = ctx.annule();
        });
    }
    EXPECT_TRUE(annule);
}

TEST(ExecuteurTravail, TravailSurLeFilAppelantAnnulableEtAnnuleASaFin) {
    app::executeurTravail travaux;
    Contexte garde;
    {
        const app::FinTravail fin = travaux.commencer();
        garde = fin.ctx;
        EXPECT_FALSE(garde.annule());
        travaux.annulerTravail();
        EXPECT_TRUE(garde.annule());
    }
    Contexte suivant;
    {
        const app::FinTravail fin = travaux.commencer();
        suivant = fin.ctx;
    }
    // Its end cancelled it: calling its cancel function later is harmless.
    EXPECT_TRUE(suivant.annule());
    travaux.annulerTravail();
}

// With a pre-load pending, the game starts as always and the pre-load runs
// beside it. A game that exits at once stops it and is explained as always;
// once the game has started well, the launcher stays hidden until the game
// exits, which stops the pre-load at once, or until the pre-load ends, the
// game still running. The game is the test program that runs until the
// file "fin" appears in its folder.
TEST_F(TravauxControleur, PrechargementPendantLeJeu) {
    enum class Fin { jeuImmediat, jeuFerme, prechargementFini };
    struct Cas {
        const char* nom;
        Fin fin;
        std::vector<std::string> attendu;
    };
    const Cas cas[] = {
        {"le jeu se ferme tout de suite", Fin::jeuImmediat,
         {verification, lancement, "cacher", "Le jeu s'est fermé juste après son lancement.|code 0 (0x0)|PE"}},
        {"le jeu se ferme pendant le préchargement", Fin::jeuFerme, {verification, lancement, "cacher", "fermer"}},
        {"le préchargement finit pendant le jeu", Fin::prechargementFini,
         {verification, lancement, "cacher", "fermer"}},
    };
    auto programme = plateforme::cheminExecutable();
    ASSERT_TRUE(programme);
    const std::string jeuTest = plateforme::joindreChemin(plateforme::dossierParent(*programme), KAVRI_PROGRAMME_ATTENTE);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ui.vider();
        ASSERT_TRUE(plateforme::ecrireFichier(chemin("kavri-launcher.log"), ""));
        (void)plateforme::supprimer(chemin("fin"));
        if (c.fin == Fin::jeuImmediat) {
            ASSERT_TRUE(plateforme::ecrireFichier(chemin("fin"), ""));
        }
        // Whatever happens below, the game is told to end.
        struct FinJeu {
            std::string f;
            ~FinJeu() { (void)plateforme::ecrireFichier(f, ""); }
        } finJeu{chemin("fin")};

        l = std::make_unique<app::lanceur>();
        l->racine = racine_;
        l->ui = &ui;
        if (c.fin != Fin::jeuImmediat) l->delaiSurveillance = 100ms;
        maj::Manifeste suivant;
        suivant.Version = 2;
        l->retenirProchain(suivant);
        l->preparerLancement = [](const Contexte&) { return Statut{}; };
        std::shared_ptr<plateforme::Processus> processus;
        l->demarrerLancement = [&]() -> Resultat<app::AttenteJeu> {
            auto p = plateforme::Processus::lancer({.executable = jeuTest, .arguments = {"fin"}, .dossier = racine_});
            if (!p) return echec(p.error());
            processus = std::make_shared<plateforme::Processus>(std::move(*p));
            return app::AttenteJeu([p = processus](std::chrono::milliseconds d) { return p->attendre(d); });
        };
        test::Evenement commence, arrete, libere;
        l->prechargerPendantLeJeu = [&](const Contexte& ctx, const maj::Manifeste& m) -> Statut {
            EXPECT_EQ(m.Version, 2);
            commence.signaler();
            if (c.fin == Fin::prechargementFini) {
                EXPECT_TRUE(libere.attendre());
                return {};
            }
            (void)ctx.attendre(test::attenteMaximale);
            if (ctx.annule()) arrete.signaler();
            return echec(ctx.erreur());
        };
        l->lancerJeu();
        ASSERT_TRUE(commence.attendre());
        if (c.fin != Fin::jeuImmediat) {
            ASSERT_TRUE(test::attendreQue(
                [&] { return journal().find("le launcher reste pour le préchargement") != std::string::npos; }));
            // Started well: hidden, not closed.
            EXPECT_EQ(ui.attendre(3).size(), 3u);
            if (c.fin == Fin::jeuFerme) {
                ASSERT_TRUE(plateforme::ecrireFichier(chemin("fin"), ""));
            } else {
                libere.signaler();
            }
        }
        const std::vector<std::string> notes = ui.attendre(c.attendu.size());
        EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + std::min(notes.size(), c.attendu.size())),
                  c.attendu);
        EXPECT_EQ(arrete.attendre(c.fin == Fin::prechargementFini ? 0ms : test::attenteMaximale),
                  c.fin != Fin::prechargementFini);
        if (c.fin == Fin::prechargementFini) {
            // The launcher closed while the game still runs.
            ASSERT_NE(processus, nullptr);
            auto encore = processus->attendre(0ms);
            ASSERT_TRUE(encore);
            EXPECT_FALSE(encore->has_value());
        }
        l.reset();
    }
}

// The text mode's -jouer with a pre-load pending: the launcher starts the
// game and stays, with no first watch, until the pre-load ends (the game
// still running) or the game exits, which stops the pre-load at once.
TEST_F(TravauxControleur, PrechargementPendantLeJeuEnModeTexte) {
    auto programme = plateforme::cheminExecutable();
    ASSERT_TRUE(programme);
    const std::string jeuTest = plateforme::joindreChemin(plateforme::dossierParent(*programme), KAVRI_PROGRAMME_ATTENTE);
    for (const bool jeuFerme : {true, false}) {
        SCOPED_TRACE(jeuFerme ? "le jeu se ferme pendant le préchargement" : "le préchargement finit pendant le jeu");
        (void)plateforme::supprimer(chemin("fin"));
        struct FinJeu {
            std::string f;
            ~FinJeu() { (void)plateforme::ecrireFichier(f, ""); }
        } finJeu{chemin("fin")};
        l = std::make_unique<app::lanceur>();
        l->racine = racine_;
        maj::Manifeste suivant;
        suivant.Version = 2;
        l->retenirProchain(suivant);
        std::shared_ptr<plateforme::Processus> processus;
        l->demarrerLancement = [&]() -> Resultat<app::AttenteJeu> {
            auto p = plateforme::Processus::lancer({.executable = jeuTest, .arguments = {"fin"}, .dossier = racine_});
            if (!p) return echec(p.error());
            processus = std::make_shared<plateforme::Processus>(std::move(*p));
            return app::AttenteJeu([p = processus](std::chrono::milliseconds d) { return p->attendre(d); });
        };
        test::Evenement commence, arrete, libere;
        l->prechargerPendantLeJeu = [&](const Contexte& ctx, const maj::Manifeste& m) -> Statut {
            EXPECT_EQ(m.Version, 2);
            commence.signaler();
            if (!jeuFerme) {
                EXPECT_TRUE(libere.attendre());
                return {};
            }
            (void)ctx.attendre(test::attenteMaximale);
            if (ctx.annule()) arrete.signaler();
            return echec(ctx.erreur());
        };
        auto joue = std::async(std::launch::async, [&] { return l->jouer(); });
        ASSERT_TRUE(commence.attendre());
        // The launcher stays while the pre-load runs.
        EXPECT_EQ(joue.wait_for(0ms), std::future_status::timeout);
        if (jeuFerme) ASSERT_TRUE(plateforme::ecrireFichier(chemin("fin"), ""));
        else libere.signaler();
        ASSERT_EQ(joue.wait_for(test::attenteMaximale), std::future_status::ready);
        EXPECT_TRUE(joue.get());
        EXPECT_EQ(arrete.attendre(jeuFerme ? test::attenteMaximale : 0ms), jeuFerme);
        ASSERT_NE(processus, nullptr);
        auto encore = processus->attendre(0ms);
        ASSERT_TRUE(encore);
        EXPECT_EQ(encore->has_value(), jeuFerme);  // the game runs on once the pre-load ended
        l.reset();
    }
}
