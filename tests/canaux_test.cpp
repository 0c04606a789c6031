// Channels as an update run follows them, against the test server: the
// channel's name and path, the refusal of another channel's manifest, and
// the switches a player asks for, both ways, where the downgrade rule gives
// way.
#include <gtest/gtest.h>

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/client.hpp"
#include "support/depot_test.hpp"
#include "support/signature_test.hpp"

using namespace kavri;
using namespace kavri::test;

TEST(Canaux, NomsEtChemins) {
    struct Cas {
        const char* nom;
        bool valide;
    } cas[] = {
        {"beta", true},
        {"a", true},
        {"0", true},
        {"test-2", true},
        {"a-", true},
        {"abcdefghijklmnopqrstuvwxyz012345", true},  // 32
        {"abcdefghijklmnopqrstuvwxyz0123456", false},
        {"", false},
        {"-beta", false},
        {"Beta", false},
        {"b_eta", false},
        {"b.eta", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"bêta", false},
        {"beta ", false},
    };
    for (const auto& c : cas) EXPECT_EQ(maj::ControlerNomCanal(c.nom).has_value(), c.valide) << c.nom;
    EXPECT_FALSE(maj::ControlerNomCanal(std::string_view("be\0ta", 5)));
    EXPECT_EQ(maj::ControlerNomCanal("Beta").error().texte(),
              "nom de canal \"Beta\" incorrect : de 1 à 32 caractères parmi a-z, 0-9 et « - », sans « - » au début");

    EXPECT_EQ(maj::cheminManifeste(""), "manifest.json");
    EXPECT_EQ(maj::cheminManifeste("beta"), "canaux/beta/manifest.json");
    EXPECT_EQ(maj::dossierCanal(""), "");
    EXPECT_EQ(maj::dossierCanal("beta"), "canaux/beta/");
}

namespace {

class CanauxClient : public DepotTest {
protected:
    // A client of the run, following `canal`.
    maj::Client neuf(const std::string& canal) {
        maj::Client c;
        c.URL = serveur.url("/");
        c.Racine = racine;
        c.HTTP = plateforme::nouveauClientHttp();
        c.Cle = clePubliqueTest();
        c.Canal = canal;
        c.PauseReessai = std::chrono::milliseconds(1);
        c.UnitePauseTentatives = std::chrono::milliseconds(1);
        c.EtatConnu = [this]() -> const maj::Etat& { return etatConnu; };
        return c;
    }
    // Serves at the path of channel `chemin` a manifest of `version` whose
    // "canal" is `canal`, its one file holding `contenu`.
    void servirManifeste(const std::string& chemin, std::int64_t version, const std::string& canal,
                         const std::string& contenu) {
        maj::Manifeste m;
        m.Format = 1;
        m.Version = version;
        m.Canal = canal;
        m.Lancer.Exe = "jeu.exe";
        m.Fichiers = {publier("jeu.exe", contenu)};
        const std::string json = maj::ecrireManifeste(m);
        serveur.route("/" + maj::cheminManifeste(chemin), ReponseTest{.corps = json});
        serveur.route("/" + maj::cheminManifeste(chemin) + ".sig", ReponseTest{.corps = signatureBase64Test(json)});
    }
    // An update run as the controller makes it: manifest, version check,
    // verification, apply; the state known for the next run.
    Statut miseAJour(const std::string& canal) {
        maj::Client c = neuf(canal);
        auto m = c.Manifeste(ctx);
        if (!m) return echec(m.error());
        maj::Etat etat = c.LireEtat();
        if (auto s = maj::ControlerVersion(*m, etat, c.plancher(etat)); !s) return s;
        auto plan = c.Verifier(ctx, *m, etat, false);
        if (!plan) return echec(plan.error());
        auto s = c.Appliquer(ctx, *m, etat, *plan);
        etatConnu = c.LireEtat();
        return s;
    }

    maj::Etat etatConnu;
};

}  // namespace

// A manifest signed for one channel and served at another's path is refused
// before any file is touched, whichever the two channels are; the channel
// followed is fetched at its own path only.
TEST_F(CanauxClient, ManifesteDUnAutreCanalRefuse) {
    poser("jeu.exe", "installé");
    struct Cas {
        const char* nom;
        std::string suivi;   // the channel the launcher follows
        std::string annonce;  // the manifest's "canal"
    } cas[] = {
        {"bêta servi au canal par défaut", "", "beta"},
        {"défaut servi au canal beta", "beta", ""},
        {"un autre canal nommé", "beta", "alpha"},
    };
    for (const auto& c : cas) {
        servirManifeste(c.suivi, 3, c.annonce, "nouveau");
        auto s = miseAJour(c.suivi);
        ASSERT_FALSE(s) << c.nom;
        EXPECT_TRUE(s.error().est(maj::ErrAutreCanal())) << c.nom << " : " << s.error().texte();
        EXPECT_EQ(contenuDe(chemin("jeu.exe")), "installé") << c.nom;
        EXPECT_FALSE(plateforme::existe(chemin("kavri-etat.json"))) << c.nom;
    }
    EXPECT_EQ(serveur.nombreRequetes("/manifest.json"), 1u);
    EXPECT_EQ(serveur.nombreRequetes("/canaux/beta/manifest.json"), 2u);
    auto s = miseAJour("beta");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().texte(),
              "le serveur propose le manifeste du canal \"alpha\", pas du canal \"beta\" : mise à jour refusée");
}

// The default channel at version 5, then beta at 7, then back to the default
// at 6: each switch installs the other channel's release, a lower version
// too; within a channel the downgrade rule holds again once it is applied.
TEST_F(CanauxClient, BasculeDansLesDeuxSens) {
    servirManifeste("", 5, "", "défaut 5");
    ASSERT_TRUE(miseAJour(""));
    EXPECT_EQ(etatConnu.Canal, "");

    servirManifeste("beta", 7, "beta", "bêta 7");
    ASSERT_TRUE(miseAJour("beta"));
    EXPECT_EQ(contenuDe(chemin("jeu.exe")), "bêta 7");
    EXPECT_EQ(etatConnu.Version, 7);
    EXPECT_EQ(etatConnu.Canal, "beta");
    EXPECT_NE(contenuDe(chemin("kavri-etat.json")).find(R"("canal":"beta")"), std::string::npos);

    servirManifeste("beta", 6, "beta", "bêta 6");
    auto plusAncien = miseAJour("beta");
    ASSERT_FALSE(plusAncien);
    EXPECT_TRUE(plusAncien.error().est(maj::ErrManifestePerime())) << plusAncien.error().texte();
    EXPECT_EQ(contenuDe(chemin("jeu.exe")), "bêta 7");

    servirManifeste("", 6, "", "défaut 6");
    ASSERT_TRUE(miseAJour(""));
    EXPECT_EQ(contenuDe(chemin("jeu.exe")), "défaut 6");
    EXPECT_EQ(etatConnu.Version, 6);
    EXPECT_EQ(etatConnu.Canal, "");
    EXPECT_EQ(contenuDe(chemin("kavri-etat.json")).find("canal"), std::string::npos);

    servirManifeste("", 5, "", "défaut 5");
    auto retour = miseAJour("");
    ASSERT_FALSE(retour);
    EXPECT_TRUE(retour.error().est(maj::ErrManifestePerime())) << retour.error().texte();
    EXPECT_EQ(contenuDe(chemin("jeu.exe")), "défaut 6");
}
