#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "KavriLauncher/controleur/diagnostic.hpp"
#include "maj/limite_debit.hpp"
#include "plateforme/fichiers.hpp"
#include "support/espace_simule.hpp"
#include "support/lanceur_test.hpp"
#include "support/racines_test.hpp"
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

// On a channel, the report names it and asks for the channel's manifest;
// a channel the settings name wrongly is said, and no manifest is asked for
// at a path made from it.
TEST_F(Diagnostic, CanalSuivi) {
    EXPECT_EQ(rapport().valeur("Canal"), "(absente)");
    servirManifeste(manifesteJson(3, {{"jeu.exe", "défaut"}}));
    std::string beta = manifesteJson(9, {{"jeu.exe", "bêta"}});
    beta.insert(1, R"("canal":"beta",)");
    servirManifeste(beta, true, "canaux/beta/manifest.json");
    preparer("canal=beta\n");
    Rapport r = rapport();
    EXPECT_EQ(r.valeur("Canal"), "beta");
    EXPECT_EQ(r.valeur("Version servie"), "9");
    preparer("canal=../beta\n");
    r = rapport();
    EXPECT_TRUE(r.valeur("Canal").starts_with("incorrect : kavri-launcher.ini : nom de canal")) << r.texte;
    EXPECT_EQ(r.valeur("Version servie"), "3");
}

// After a root replaced the manifest key, the report believes the new key's
// manifest, as the update run does.
TEST_F(Diagnostic, CleDeLaRacineConservee) {
    const test::CleTest k0(0), k1(1), k2(2);
    const std::string document =
        test::documentRacine({.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k2}});
    serveur.route("/racines/2.json", test::ReponseTest{.corps = document});
    serveur.route("/racines/2.json.sig", test::ReponseTest{.corps = test::signaturesRacine(document, {&k0, &k1})});
    const std::string json = manifesteJson(3, {{"jeu.exe", "programme"}});
    serveur.route("/manifest.json", test::ReponseTest{.corps = json});
    serveur.route("/manifest.json.sig", test::ReponseTest{.corps = encoderBase64(k2.signer(json))});
    ASSERT_FALSE(l->verifier(false));
    ASSERT_EQ(ui.dernier().Texte, "Le jeu est à jour.");
    EXPECT_EQ(rapport().valeur("Version servie"), "3");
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

// Whatever the log's size and the length of its lines, the section holds its
// last lines, each cut to a bound with a note, and never a part of a
// password that a cut would have kept apart from its address.
TEST_F(Diagnostic, FinDuJournalBornee) {
    std::string gros;  // more than 4 MiB of short lines
    int n = 0;
    while (gros.size() <= (5 << 20)) gros += "ligne " + std::to_string(++n) + "\r\n";
    std::vector<std::string> cinquanteDernieres;
    for (int i = n - 49; i <= n; ++i) cinquanteDernieres.push_back("ligne " + std::to_string(i));
    struct Cas {
        const char* nom;
        std::string journal;
        std::vector<std::string> section;  // the lines of the section
    };
    const std::vector<Cas> cas = {
        {"plus de 4 Mio", gros, cinquanteDernieres},
        {"ligne de 3 Mo", "avant\r\n" + std::string(3000000, 'x') + "\r\napres\r\n",
         {"avant", std::string(1000, 'x') + " […] (ligne coupée, 3000000 octets)", "apres"}},
        {"mot de passe à la coupe",
         std::string(982, 'a') + " http://joueur:S3cr3t@maj.example/maj/" + std::string(100, 'b') + "\r\n",
         {std::string(982, 'a') + " http://maj.exampl […] (ligne coupée, 1106 octets)"}},
        {"caractère à la coupe", std::string(999, 'a') + "é" + std::string(10, 'c') + "\r\n",
         {std::string(999, 'a') + " […] (ligne coupée, 1011 octets)"}},
        {"début hors de portée", std::string(5 << 20, 'y') + "\r\nfin\r\n",
         {"[…] (début de ligne trop loin dans le journal)", "fin"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire("kavri-launcher.log", c.journal);
        const Rapport r = rapport();
        const std::size_t section = r.texte.find("Journal (50 dernières lignes) :\r\n");
        ASSERT_NE(section, std::string::npos);
        const std::string journal = r.texte.substr(section);
        std::string attendu = "Journal (50 dernières lignes) :\r\n";
        for (const auto& ligne : c.section) attendu += "  " + ligne + "\r\n";
        EXPECT_TRUE(journal == attendu) << journal.size() << " octets : " << journal.substr(0, 2000);
    }
}

// The timed request measures the server: a rate limit of 1 byte/s would hold
// it for minutes, and a cache on the way must not answer in the server's
// place. The watch only bounds a report that would hang.
TEST_F(Diagnostic, RequeteDuManifesteNiLimiteeNiEnCache) {
    installer();
    l->limiteDebit = std::make_shared<maj::LimiteDebit>(1);
    Contexte ctx;
    std::mutex mu;
    std::condition_variable fini;
    bool termine = false;
    std::jthread garde([&] {
        std::unique_lock v(mu);
        if (!fini.wait_for(v, std::chrono::seconds(30), [&] { return termine; })) ctx.annuler();
    });
    const Rapport r{app::rapportDiagnostic(*l, ctx)};
    {
        std::lock_guard v(mu);
        termine = true;
    }
    fini.notify_all();
    EXPECT_EQ(r.valeur("Débit maximal"), "1 octets/s");
    EXPECT_TRUE(r.valeur("Requête du manifeste").starts_with("réussie en ")) << r.texte;
    EXPECT_EQ(r.valeur("Version servie"), "3 (Saison 3)");
    for (const char* nom : {"/manifest.json", "/manifest.json.sig"}) {
        auto requete = serveur.derniere(nom);
        ASSERT_TRUE(requete) << nom;
        EXPECT_EQ(requete->entete("Cache-Control"), "no-cache") << nom;
    }
}

// A game file that became a folder does not stop the count: it is named and
// counted as different, the other files still checked.
TEST_F(Diagnostic, DossierALaPlaceDUnFichier) {
    installer();
    ASSERT_TRUE(plateforme::supprimer(chemin("b.dat")));
    ecrire("b.dat/dedans.txt", "x");
    ecrire("Data/a.dat", "données abîmées, plus longues");
    EXPECT_EQ(rapport().valeur("Fichiers différents (contrôle rapide)"),
              "2 sur 3 ; en trop : 0 ; dossiers à la place des fichiers : b.dat");
}

// A state file that cannot be read is told as such, with its reason, never
// as a folder where nothing was installed.
TEST_F(Diagnostic, EtatIllisible) {
    installer();
    struct Cas {
        std::string contenu;
        std::string attendu;
    };
    const std::vector<Cas> cas = {
        {R"({"version":3,"fichiers":{)", "inconnue : kavri-etat.json illisible : JSON malformé à l'octet 25"},
        {"{\"libelle\":\"\xff\"}", "inconnue : kavri-etat.json illisible : JSON malformé à l'octet 12"},
        {std::string("{}\0{}", 5), "inconnue : kavri-etat.json illisible : contenu après le document à l'octet 2"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.contenu);
        ecrire("kavri-etat.json", c.contenu);
        const Rapport r = rapport();
        EXPECT_EQ(r.valeur("Version installée"), c.attendu);
        // The check goes on as an update would, without the records.
        EXPECT_EQ(r.valeur("Fichiers différents (contrôle rapide)"), "0 sur 3 ; en trop : 0");
    }
    ASSERT_TRUE(plateforme::supprimer(chemin("kavri-etat.json")));
    EXPECT_EQ(rapport().valeur("Version installée"), "aucune");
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
