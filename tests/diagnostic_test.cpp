#include <gtest/gtest.h>

#include "KavriLauncher/controleur/diagnostic.hpp"
#include "plateforme/fichiers.hpp"
#include "support/espace_simule.hpp"
#include "support/lanceur_test.hpp"
#include "support/variable_test.hpp"

using namespace kavri;
using test::VariableTemporaire;

namespace {

// A report read as its "clé : valeur" lines.
struct Rapport {
    std::string texte;
    // The value of the line `cle`, or "(absente)".
    std::string valeur(const std::string& cle) const {
        const std::string debut = "\r\n" + cle + " : ";
        std::size_t p = texte.find(debut);
        if (p == std::string::npos) return "(absente)";
        p += debut.size();
        return texte.substr(p, texte.find("\r\n", p) - p);
    }
};

class Diagnostic : public test::LanceurTest {
protected:
    void SetUp() override {
        LanceurTest::SetUp();
        // No proxy from the machine's environment: the report's line is known.
        for (const char* nom : {"https_proxy", "http_proxy", "no_proxy", "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY"})
            variables.push_back(std::make_unique<VariableTemporaire>(nom, std::nullopt));
    }
    // The game of version 3, installed by a real run.
    void installer() {
        servirManifeste(manifesteJson(3, {{"jeu.exe", "programme"}, {"Data/a.dat", "données"}, {"b.dat", "b"}},
                                      "Saison 3"));
        ASSERT_FALSE(l->verifier(false));
        ASSERT_EQ(ui.dernier().Texte, "Le jeu est à jour.");
    }
    Rapport rapport() { return {app::rapportDiagnostic(*l, Contexte())}; }

    std::vector<std::unique_ptr<VariableTemporaire>> variables;
};

}  // namespace

TEST_F(Diagnostic, InstallationSaine) {
    installer();
    l->journal("jeu lancé : %s", "jeu.exe");
    test::EspaceSimule espace(123456789);
    const Rapport r = rapport();
    EXPECT_TRUE(r.texte.starts_with("Diagnostic du launcher Kavri Morvane\r\n")) << r.texte;
    EXPECT_NE(r.valeur("Version du launcher"), "(absente)");
    EXPECT_NE(r.valeur("Build"), "(absente)");
    EXPECT_NE(r.valeur("Système"), "inconnue");
    EXPECT_EQ(r.valeur("Dossier du jeu"), racine);
    EXPECT_EQ(r.valeur("Espace libre"), "123456789 octets");
    EXPECT_EQ(r.valeur("URL de base"), l->url);
    EXPECT_EQ(r.valeur("Mandataire"), "aucun");
    EXPECT_EQ(r.valeur("Version installée"), "3 (Saison 3)");
    EXPECT_EQ(r.valeur("Version servie"), "3 (Saison 3)");
    EXPECT_TRUE(r.valeur("Requête du manifeste").starts_with("réussie en ")) << r.texte;
    EXPECT_EQ(r.valeur("Fichiers différents (contrôle rapide)"), "0 sur 3 ; en trop : 0");
    EXPECT_NE(r.texte.find("\r\nJournal (50 dernières lignes) :\r\n"), std::string::npos) << r.texte;
    EXPECT_NE(r.texte.find("  jeu lancé : jeu.exe\r\n"), std::string::npos) << r.texte;
    // The report changes nothing: the game is still up to date.
    EXPECT_EQ(l->client().LireEtat().Version, 3);
}

TEST_F(Diagnostic, MiroirsDuManifesteServi) {
    const std::string v1 = manifesteJson(1, {{"jeu.exe", "programme"}});
    EXPECT_EQ(rapport().valeur("Miroirs"), "(absente)");
    servirManifeste(R"({"miroirs":["http://127.0.0.1:9/a/","http://127.0.0.1:9/b/"],)" + v1.substr(1));
    EXPECT_EQ(rapport().valeur("Miroirs"), "http://127.0.0.1:9/a/, http://127.0.0.1:9/b/");
}

TEST_F(Diagnostic, InstallationAbimeeEtServeurInjoignable) {
    installer();
    ecrire("Data/a.dat", "données abîmées, plus longues");
    ASSERT_TRUE(plateforme::supprimer(chemin("b.dat")));
    // A newer version that no longer lists b.dat.
    servirManifeste(manifesteJson(4, {{"jeu.exe", "programme"}, {"Data/a.dat", "données"}}));
    Rapport r = rapport();
    EXPECT_EQ(r.valeur("Version installée"), "3 (Saison 3)");
    EXPECT_EQ(r.valeur("Version servie"), "4");
    EXPECT_EQ(r.valeur("Fichiers différents (contrôle rapide)"), "1 sur 2 ; en trop : 1");

    // A signature that does not hold: the version served is not believed.
    servirManifeste(manifesteJson(4, {{"jeu.exe", "programme"}}), false);
    r = rapport();
    EXPECT_TRUE(r.valeur("Requête du manifeste").starts_with("réussie en ")) << r.texte;
    EXPECT_TRUE(r.valeur("Version servie").starts_with("inconnue : signature du manifeste invalide")) << r.texte;
    EXPECT_EQ(r.valeur("Fichiers différents (contrôle rapide)"), "non contrôlés, sans manifeste du serveur");

    // No server at all.
    l->url = "http://127.0.0.1:1/maj/";
    r = rapport();
    EXPECT_TRUE(r.valeur("Requête du manifeste").starts_with("échec en ")) << r.texte;
    EXPECT_NE(r.valeur("Requête du manifeste").find("http://127.0.0.1:1/maj/manifest.json"), std::string::npos);
    EXPECT_EQ(r.valeur("Version servie"), "inconnue");
    EXPECT_EQ(r.valeur("Version installée"), "3 (Saison 3)");
    EXPECT_EQ(r.valeur("Fichiers différents (contrôle rapide)"), "non contrôlés, sans manifeste du serveur");
    // Without a log (the installation's run wrote one), the section is there and empty.
    ASSERT_TRUE(plateforme::supprimer(l->cheminJournal()));
    r = rapport();
    EXPECT_TRUE(r.texte.ends_with("Journal (50 dernières lignes) :\r\n")) << r.texte;
}

TEST_F(Diagnostic, CinquanteDernieresLignesDuJournal) {
    // The older generation first, when the current one is short.
    std::string ancien, courant;
    for (int i = 1; i <= 40; ++i) ancien += "ligne " + std::to_string(i) + "\r\n";
    for (int i = 41; i <= 60; ++i) courant += "ligne " + std::to_string(i) + "\r\n";
    ecrire("kavri-launcher.log.1", ancien);
    ecrire("kavri-launcher.log", courant);
    const Rapport r = rapport();
    const std::string journal = r.texte.substr(r.texte.find("Journal (50 dernières lignes) :\r\n"));
    EXPECT_EQ(journal.find("  ligne 10\r\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("  ligne 11\r\n  ligne 12\r\n"), std::string::npos) << journal;
    EXPECT_TRUE(journal.ends_with("  ligne 59\r\n  ligne 60\r\n")) << journal;
}

TEST_F(Diagnostic, AucunMotDePasseDansLeRapport) {
    // The proxy (written without a scheme, as the clients accept it), the
    // server's address, an error text and the log all carry the password; the
    // report carries it nowhere.
    variables.push_back(std::make_unique<VariableTemporaire>("HTTP_PROXY", "kavri:S3cr3t@127.0.0.1:1"));
    l->url = "http://joueur:S3cr3t@127.0.0.1:1/maj/";
    l->journal("requête %s : refus", "https://joueur:S3cr3t@maj.example/maj/manifest.json");
    const Rapport r = rapport();
    EXPECT_EQ(r.texte.find("S3cr3t"), std::string::npos) << r.texte;
    EXPECT_EQ(r.valeur("Mandataire"), "127.0.0.1:1");
    EXPECT_EQ(r.valeur("URL de base"), "http://127.0.0.1:1/maj/");
    EXPECT_NE(r.texte.find("  requête https://maj.example/maj/manifest.json : refus"), std::string::npos) << r.texte;
}

// Whatever the password holds, the report carries no piece of it: the
// proxy's setting, with a scheme or without, and the server's address.
TEST_F(Diagnostic, AucunMotDePasseQuelQuIlSoit) {
    const char* motsDePasse[] = {"Mdp/Secret", "Mdp#Secret", "Mdp?Secret", "Mdp\"Secret", "Mdp Secret",
                                 "Mdp@Secret", "Mdp:Secret", "Mdp%40Secret", "MdpéSecret"};
    for (const std::string mdp : motsDePasse) {
        for (const std::string schema : {"http://", ""}) {
            SCOPED_TRACE(schema + mdp);
            VariableTemporaire proxy("HTTP_PROXY", schema + "kavri:" + mdp + "@127.0.0.1:1");
            l->url = "http://joueur:" + mdp + "@127.0.0.1:1/maj/";
            const Rapport r = rapport();
            EXPECT_EQ(r.texte.find("Secret"), std::string::npos) << r.texte;
            EXPECT_EQ(r.valeur("Mandataire"), schema + "127.0.0.1:1");
            EXPECT_EQ(r.valeur("URL de base"), "http://127.0.0.1:1/maj/");
        }
    }
}

TEST_F(Diagnostic, LeModeEcritLeFichierDansLeDossierDuJeu) {
    installer();
    EXPECT_EQ(app::modeDiagnostic(racine), 0);
    auto contenu = plateforme::lireFichier(chemin("kavri-diagnostic.txt"), 1 << 20);
    ASSERT_TRUE(contenu);
    EXPECT_EQ(Rapport{*contenu}.valeur("Dossier du jeu"), racine);
}
