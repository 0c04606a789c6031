#pragma once
// A controller on a scratch game folder, pointed at the test server, with an
// interface that records every display state, and helpers to publish signed
// manifests and their objects there.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"
#include "support/depot_test.hpp"
#include "support/signature_test.hpp"

namespace kavri::test {

// Keeps every state shown, in order.
class InterfaceNotee : public app::interfaceJoueur {
public:
    void afficher(const app::Etat& e) override {
        std::lock_guard v(mu_);
        etats_.push_back(e);
    }
    std::vector<app::Etat> etats() {
        std::lock_guard v(mu_);
        return etats_;
    }
    void vider() {
        std::lock_guard v(mu_);
        etats_.clear();
    }
    // The last state shown; a default state when there is none.
    app::Etat dernier() {
        std::lock_guard v(mu_);
        return etats_.empty() ? app::Etat{} : etats_.back();
    }

private:
    std::mutex mu_;
    std::vector<app::Etat> etats_;
};

// The current language for one test, the previous one put back at the end.
class LangueImposee {
public:
    explicit LangueImposee(const std::string& code) : avant_(app::langueCourante()) { regler(code); }
    ~LangueImposee() { regler(avant_); }

private:
    static void regler(const std::string& code) {
        std::lock_guard v(app::langueMu);
        app::langueActive = code;
    }
    std::string avant_;
};

// A game file of a manifest: its path and content.
struct FichierJeu {
    std::string c;
    std::string contenu;
};

class LanceurTest : public DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        langueAvant = app::langueCourante();
        exe = chemin("lanceur/KavriLauncher.exe");
        preparer();
    }

    // An empty game folder and a new controller, as at the start of a test.
    void repartir() {
        ASSERT_TRUE(plateforme::supprimerTout(racine));
        ASSERT_TRUE(plateforme::creerDossiers(racine));
        ui.vider();
        preparer();
    }

    // `reglages` are further lines of "kavri-launcher.ini".
    void preparer(const std::string& reglages = "") {
        ecrire("Langue.txt", "fr\r\n");
        ecrire("kavri-launcher.ini", "url=" + serveur.url("/") + "\n" + reglages);
        l = app::nouveauLanceur(racine, exe);
        l->ui = &ui;
        l->ajusterClient = [](maj::Client& c) {
            c.Cle = clePubliqueTest();
            c.PauseReessai = std::chrono::milliseconds(1);
            c.UnitePauseTentatives = std::chrono::milliseconds(1);
        };
    }

    // The JSON of a manifest of `version` whose game starts "jeu.exe", with
    // these files (their objects published raw) and an optional launcher.
    std::string manifesteJson(std::int64_t version, const std::vector<FichierJeu>& fichiers,
                              const std::string& libelle = "", const std::optional<maj::Fichier>& launcher = {}) {
        std::string j = R"({"format":1,"version":)" + std::to_string(version) + R"(,"libelle":")" + libelle +
                        R"(","lancer":{"exe":"jeu.exe","arguments":["-x"]},"fichiers":[)";
        for (std::size_t i = 0; i < fichiers.size(); ++i) {
            maj::Fichier f = publier(fichiers[i].c, fichiers[i].contenu);
            if (i > 0) j += ",";
            j += R"({"c":")" + f.C + R"(","h":")" + f.H + R"(","t":)" + std::to_string(f.T) + "}";
        }
        j += "]";
        if (launcher)
            j += R"(,"launcher":{"h":")" + launcher->H + R"(","t":)" + std::to_string(launcher->T) + "}";
        return j + "}";
    }
    // Serves the manifest with a good signature, or a wrong one, at the
    // manifest path `chemin`.
    void servirManifeste(const std::string& json, bool signatureValide = true,
                         const std::string& chemin = "manifest.json") {
        serveur.route("/" + chemin, ReponseTest{.corps = json});
        std::string sig = signatureBase64Test(signatureValide ? json : json + " ");
        serveur.route("/" + chemin + ".sig", ReponseTest{.corps = sig});
    }
    // An installation state of `version` whose game starts `exe`.
    void poserEtat(std::int64_t version, const std::string& exeJeu, const std::string& dossier = "") {
        maj::Etat e;
        e.Version = version;
        e.Lancer = maj::Lancement{exeJeu, {}, dossier};
        ASSERT_TRUE(l->client().ecrireEtat(e));
    }

    void TearDown() override {
        // The controller took the folder's language: the other tests get theirs back.
        {
            std::lock_guard v(app::langueMu);
            app::langueActive = langueAvant;
        }
        DepotTest::TearDown();
    }

    InterfaceNotee ui;
    std::string langueAvant;
    std::string exe;
    std::unique_ptr<app::lanceur> l;
};

}  // namespace kavri::test
