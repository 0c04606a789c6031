// The outcome report of an update run: its error categories, its query, and
// the one GET that the controller sends after each run, whatever its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "KavriLauncher/controleur/fichier_ini.hpp"
#include "commun/contexte.hpp"
#include "commun/texte.hpp"
#include "maj/bilan.hpp"
#include "maj/racine.hpp"
#include "plateforme/http.hpp"
#include "support/aleatoire.hpp"
#include "support/espace_simule.hpp"
#include "support/evenement.hpp"
#include "support/lanceur_test.hpp"
#include "support/objet_morceaux.hpp"

using namespace kavri;
using test::ReponseTest;

namespace {

using Champs = std::map<std::string, std::string>;

// Reads a query back into a map sorted by name, so two queries compare equal whatever the order of
// their fields. If a name came twice, the later value would replace the earlier one.
Champs champs(std::string_view requete) {
    Champs c;
    for (auto& [nom, valeur] : maj::lireRequete(requete)) c[nom] = valeur;
    return c;
}

}  // namespace

// Several errors are wrapped with `%w` behind a file name, as the update code may return them, so
// the category has to come from the error inside and not from the outermost text. The second case
// sets `annule` on a network error: the flag wins, and the result is "annule", not "reseau".
TEST(Bilan, CategoriesDesErreurs) {
    // A system error carrying a code. Wrapped below, it must give `ecriture`, whereas a plain
    // `Erreur` with no code and no known cause falls to `autre`.
    const Erreur systeme("accès refusé", CodeSysteme{13});
    struct Cas {
        const char* nom;
        Erreur erreur;
        bool annule;
        maj::CategorieErreur attendue;
    } cas[] = {
        {"annulé", ErrAnnule(), false, maj::CategorieErreur::annule},
        {"contexte annulé, quelle que soit l'erreur", Erreur("x", plateforme::ErrReseau()), true,
         maj::CategorieErreur::annule},
        {"réseau, enveloppé", erreurf("a.dat : %w", Erreur("requête : coupée", plateforme::ErrReseau())), false,
         maj::CategorieErreur::reseau},
        {"trop lent", erreurf("a.dat : %w", maj::ErrTropLent()), false, maj::CategorieErreur::reseau},
        {"statut HTTP", erreurf("manifeste : %w", Erreur("manifest.json : réponse HTTP 503", maj::ErrStatutHttp())),
         false, maj::CategorieErreur::serveur},
        {"manifeste refusé", maj::ErrManifesteRefuse(), false, maj::CategorieErreur::serveur},
        {"signature", erreurf("x : %w", maj::ErrSignatureInvalide()), false, maj::CategorieErreur::signature},
        {"racine refusée", maj::ErrRacineRefusee(), false, maj::CategorieErreur::signature},
        {"informations périmées", maj::ErrInformationsPerimees(), false, maj::CategorieErreur::perime},
        {"manifeste plus ancien", maj::ErrManifestePerime(), false, maj::CategorieErreur::perime},
        {"autre jeu", maj::ErrAutreJeu(), false, maj::CategorieErreur::autreJeu},
        {"autre canal", maj::ErrAutreCanal(), false, maj::CategorieErreur::autreCanal},
        {"espace insuffisant", Erreur("300 Ko nécessaires", maj::ErrEspaceInsuffisant()), false,
         maj::CategorieErreur::espace},
        {"écriture du dossier", erreurf("kavri-etat.json : %w", systeme), false, maj::CategorieErreur::ecriture},
        {"autre", Erreur("inattendue"), false, maj::CategorieErreur::autre},
    };
    // Compared through their names so that a failure prints readable categories rather than enum
    // values.
    for (const auto& c : cas)
        EXPECT_EQ(maj::nomCategorie(maj::categorieErreur(c.erreur, c.annule)), maj::nomCategorie(c.attendue)) << c.nom;
}

// Checks the query in both directions: the exact text written, with its field order and names,
// then the same values found again by the reader.
TEST(Bilan, RequeteEncodeeEtRelue) {
    maj::Bilan b;
    b.Evenement = maj::EvenementBilan::miseAJour;
    b.Resultat = maj::ResultatBilan::echec;
    b.Categorie = maj::CategorieErreur::autreJeu;
    b.VersionAvant = 4;
    b.VersionApres = 5;
    b.OctetsPrevus = 1000;
    b.OctetsRecus = 900;
    b.OctetsEpargnes = 100;
    b.DureeMs = 1234;
    b.Miroir = "cdn.example";
    // The space, the parentheses and the "&" each need escaping: a bare "&" would end the field
    // there, and "co)" would be read as another field's name.
    b.VersionLauncher = "1.2 (essai&co)";
    // The channel and the share stay out while empty; a value is encoded.
    EXPECT_EQ(maj::requeteBilan(b),
              "ev=maj&res=echec&cat=autre-jeu&de=4&vers=5&prevus=1000&recus=900&epargnes=100&ms=1234"
              "&miroir=cdn.example&lanceur=1.2%20%28essai%26co%29");
    b.Canal = "bêta";
    b.Part = 500;
    const Champs c = champs(maj::requeteBilan(b));
    EXPECT_EQ(c.at("canal"), "bêta");
    EXPECT_EQ(c.at("part"), "500");
    EXPECT_EQ(c.at("lanceur"), "1.2 (essai&co)");
    // What the reader does with irregular input: "+" becomes a space, the empty piece between two
    // "&" is skipped, a name without "=" gets an empty value, and the malformed escape "%zz" stays
    // as it is.
    EXPECT_EQ(champs("a=1+2&&b&c=%zz"), (Champs{{"a", "1 2"}, {"b", ""}, {"c", "%zz"}}));
}

// Reports are on unless the file says otherwise: a missing line gives true. Blanks around the
// value and a CRLF ending do not hide a "0", and when the key is repeated the last line decides,
// in either direction.
TEST(LanceurTextes, BilanDuFichierIni) {
    struct Cas {
        const char* nom;
        std::string contenu;
        bool attendu;
    } cas[] = {
        {"absent", "url=https://a.example/\n", true},
        {"0", "bilan=0\r\n", false},
        {"0 entre blancs", "  bilan= 0 \n", false},
        {"1", "bilan=1\n", true},
        {"la dernière ligne gagne", "bilan=0\nbilan=1\n", true},
        {"la dernière ligne gagne encore", "bilan=1\nbilan=0\n", false},
    };
    for (const auto& c : cas) EXPECT_EQ(app::bilanDuFichierIni(c.contenu), c.attendu) << c.nom;
}

// Runs the controller against the test server and reads each report from two sides: the requests
// the server recorded and the lines written to the launcher's log.
class LanceurBilan : public test::LanceurTest {
protected:
    // Turns reports on for the current controller. The 404 is deliberate: the report counts as
    // sent whatever the answer, and the run's outcome does not depend on it.
    void preparerBilan() {
        l->bilan = true;
        serveur.route("/kavri-bilan", ReponseTest{.statut = 404});
    }
    // The reports the server received once the last one is on its way.
    std::vector<std::string> requetesRecues() {
        // Reports leave in the background, after the run has returned. Without this wait the list
        // could be read before the last request arrives, and a check that nothing was sent would
        // pass too early.
        l->rapports.attendre();
        std::vector<std::string> recues;
        // Keeps what follows the "?". With no "?" in the target, `npos + 1` wraps to 0 and the
        // whole target is kept, so a report without a query still shows up.
        for (const auto& r : serveur.requetes())
            if (r.chemin == "/kavri-bilan") recues.push_back(r.cible.substr(r.cible.find('?') + 1));
        return recues;
    }
    // The log lines that tell a report sent, without their time.
    std::vector<std::string> lignesBilan() {
        std::vector<std::string> lignes;
        auto journal = plateforme::lireFichier(chemin("kavri-launcher.log"), 1 << 20);
        // No readable log means no lines, which the test with reports turned off accepts as a
        // valid result.
        if (!journal) return lignes;
        std::string_view reste = *journal;
        // Takes one CRLF-ended line per turn, then drops it with its two end bytes. A last line
        // without its CRLF is left out.
        for (std::size_t fin; (fin = reste.find("\r\n")) != std::string_view::npos; reste.remove_prefix(fin + 2)) {
            std::string_view ligne = reste.substr(0, fin);
            // The prefix is 15 characters but 16 bytes, since "é" takes two in UTF-8; the offset
            // below has to change with this text.
            if (auto p = ligne.find("bilan envoyé : "); p != std::string_view::npos)
                lignes.emplace_back(ligne.substr(p + 16));
        }
        return lignes;
    }
};

// Each way a run ends gives one report, whose fields are the listed ones
// only, none of them a path.
TEST_F(LanceurBilan, UnBilanParExecutionSelonSonIssue) {
    // Larger than the 100,000 free bytes of the full-disk case, and than the 1,000 bytes let
    // through in the network case.
    const std::string gros = test::contenuTest(300000);
    // Makes the folder look installed at `version`, which becomes the report's "de". Cases that
    // skip it start from nothing and expect "de" to be 0 and an "installation".
    auto installe = [this](std::int64_t version) {
        ecrire("jeu.exe", "programme");
        poserEtat(version, "jeu.exe");
    };
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        Champs attendus;  // ms, the byte counts and the launcher's version aside
        bool disquePlein = false;  // the game's disk has 100,000 bytes free
    } cas[] = {
        {"installation", [&] { servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}})); },
         {{"ev", "installation"}, {"res", "ok"}, {"de", "0"}, {"vers", "1"}, {"miroir", "127.0.0.1"}}},
        {"à jour",
         [&] {
             installe(1);
             servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}));
         },
         {{"ev", "verification"}, {"res", "ok"}, {"de", "1"}, {"vers", "1"}, {"miroir", "127.0.0.1"}}},
        {"mise à jour",
         [&] {
             installe(1);
             servirManifeste(manifesteJson(2, {{"jeu.exe", "nouveau programme"}}));
         },
         {{"ev", "maj"}, {"res", "ok"}, {"de", "1"}, {"vers", "2"}, {"miroir", "127.0.0.1"}}},
        {"serveur", [&] { installe(4); serveur.route("/manifest.json", ReponseTest{.statut = 503}); },
         {{"ev", "verification"}, {"res", "echec"}, {"cat", "serveur"}, {"de", "4"}}},
        {"réseau",
         [&] {
             servirManifeste(manifesteJson(1, {{"jeu.exe", gros}}));
             // Every attempt, resumed or not, is cut after its first bytes.
             serveur.route(test::routeObjet(entree("jeu.exe", gros)),
                           ReponseTest{.corps = gros,
                                       .bloquerApres = 1000,
                                       .dureeBlocage = std::chrono::milliseconds(20)});
         },
         // The only server failed the object: the run has none it prefers.
         {{"ev", "installation"}, {"res", "echec"}, {"cat", "reseau"}, {"de", "0"}, {"vers", "1"}}},
        {"signature",
         [&] {
             // The manifest is served without a valid signature. Here and in the other cases where
             // no manifest is accepted, "vers" is absent and the event stays "verification", as no
             // new version is known.
             installe(4);
             servirManifeste(manifesteJson(5, {{"jeu.exe", "nouveau programme"}}), false);
         },
         {{"ev", "verification"}, {"res", "echec"}, {"cat", "signature"}, {"de", "4"}, {"miroir", "127.0.0.1"}}},
        {"périmé",
         [&] {
             installe(4);
             // `substr(1)` drops the opening brace so that the extra field can be put in front.
             // Version 5 is above the installed 4, so the refusal comes from the expiry date and
             // not from the downgrade rule.
             const std::string json = manifesteJson(5, {{"jeu.exe", "nouveau programme"}});
             servirManifeste(R"({"expire":"2001-02-03T04:05:06Z",)" + json.substr(1));
         },
         {{"ev", "verification"}, {"res", "echec"}, {"cat", "perime"}, {"de", "4"}, {"miroir", "127.0.0.1"}}},
        {"autre jeu",
         [&] {
             installe(4);
             // Again a version above the installed one, 7 against 4, so that the game's name is
             // the reason for the refusal.
             const std::string json = manifesteJson(7, {{"autre.exe", "autre programme"}});
             servirManifeste(R"({"jeu":"autre-jeu",)" + json.substr(1));
         },
         {{"ev", "verification"}, {"res", "echec"}, {"cat", "autre-jeu"}, {"de", "4"}, {"miroir", "127.0.0.1"}}},
        {"espace", [&] { servirManifeste(manifesteJson(1, {{"jeu.exe", gros}})); },
         {{"ev", "installation"}, {"res", "echec"}, {"cat", "espace"}, {"de", "0"}, {"vers", "1"},
          {"miroir", "127.0.0.1"}},
         true},
        {"écriture",
         [&] {
             // A folder that is not empty takes the path of the state's temporary file, so no file
             // can be written there. The manifest was accepted by then, hence "vers" in the
             // expected fields.
             ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-etat.json.tmp/x")));
             servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}));
         },
         {{"ev", "installation"}, {"res", "echec"}, {"cat", "ecriture"}, {"de", "0"}, {"vers", "1"},
          {"miroir", "127.0.0.1"}}},
        {"launcher",
         [&] {
             installe(4);
             ecrire("lanceur/KavriLauncher.exe", "ancien launcher");
             maj::Fichier nouveau = entree("KavriLauncher.exe", "nouveau launcher");
             // The manifest itself is good, but the new launcher's object answers 404. The event
             // is therefore "launcher", with the category of an HTTP status error.
             serveur.route(test::routeObjet(nouveau), ReponseTest{.statut = 404});
             servirManifeste(manifesteJson(5, {}, "", nouveau));
         },
         {{"ev", "launcher"}, {"res", "echec"}, {"cat", "serveur"}, {"de", "4"}, {"vers", "5"}}},
    };
    // The full list of names a report may carry. A field added to the query must be added here
    // too, or each case that sends it fails.
    const std::vector<std::string> connus{"ev",     "res",   "cat",      "de", "vers",   "canal",  "part",
                                          "prevus", "recus", "epargnes", "ms", "miroir", "lanceur"};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        preparerBilan();
        // Declared inside the loop so that the simulated disk ends with its case and does not
        // limit the next one.
        std::optional<test::EspaceSimule> espace;
        if (c.disquePlein) espace.emplace(100000);
        c.preparer();
        // Counted before the run, and compared afterwards with `avant + 1`: this catches a missing
        // report as well as a second one.
        const auto avant = requetesRecues().size();
        (void)l->verifier(false);
        const auto recues = requetesRecues();
        ASSERT_EQ(recues.size(), avant + 1);
        Champs recus = champs(recues.back());
        for (const auto& [nom, valeur] : recus) {
            EXPECT_NE(std::ranges::find(connus, nom), connus.end()) << nom;
            // No separator of either kind may appear, which also keeps a full URL out of "miroir":
            // the host alone is expected.
            EXPECT_EQ(valeur.find_first_of("/\\"), std::string::npos) << nom << "=" << valeur;
            EXPECT_EQ(valeur.find(racine), std::string::npos) << nom;
        }
        EXPECT_EQ(recus.at("lanceur"), app::versionLauncher());
        // These values change from run to run, so only their presence and form are checked: digits
        // alone, which excludes a negative number. They are then removed so that the rest can be
        // compared exactly.
        for (const char* nombre : {"ms", "prevus", "recus", "epargnes"}) {
            ASSERT_TRUE(recus.contains(nombre)) << nombre;
            EXPECT_TRUE(std::ranges::all_of(recus.at(nombre), [](char ch) { return ch >= '0' && ch <= '9'; }))
                << nombre << "=" << recus.at(nombre);
            recus.erase(nombre);
        }
        recus.erase("lanceur");
        // Equality of the whole maps: an unexpected field fails just like a missing one, such as a
        // "cat" on a successful run.
        EXPECT_EQ(recus, c.attendus);
        // The log tells the report sent, with its query.
        const auto lignes = lignesBilan();
        ASSERT_FALSE(lignes.empty());
        EXPECT_EQ(lignes.back(), recues.back());
    }
}

// The bytes that a file made from chunks did not fetch reach the report: an
// update whose installed file holds most of the new one.
TEST_F(LanceurBilan, OctetsEpargnesParLesMorceaux) {
    preparerBilan();
    const std::string ancien = essai::aleatoire(3 << 20, 1);
    std::string nouveau = ancien;
    // Replaces 100,000 bytes by as many others, so the size stays at 3 MiB and about 3% of the
    // content differs. The chunks away from that area can be taken from the installed file.
    nouveau.replace(1000003, 100000, essai::aleatoire(100000, 2));
    const test::ObjetMorceaux gros = test::objetMorceaux("Data/gros.dat", nouveau);
    ecrire("Data/gros.dat", ancien);
    serveur.route(test::routeIndex(gros), ReponseTest{.corps = gros.index});
    serveur.route(test::routeObjet(gros.fichier), ReponseTest{.corps = gros.corps});
    const auto& x = gros.reference;
    servirManifeste(R"({"format":1,"version":2,"lancer":{"exe":"jeu.exe"},"fichiers":[{"c":"Data/gros.dat","h":")" +
                    gros.fichier.H + R"(","t":)" + std::to_string(gros.fichier.T) + R"(,"z":)" +
                    std::to_string(gros.fichier.Z) + R"(,"index":{"h":")" + x.H + R"(","t":)" + std::to_string(x.T) +
                    R"(,"hh":")" + x.HH + R"(","th":)" + std::to_string(x.TH) + "}}]}");
    EXPECT_FALSE(l->verifier(false));
    ASSERT_EQ(test::contenuDe(chemin("Data/gros.dat")), nouveau);
    const auto recues = requetesRecues();
    ASSERT_EQ(recues.size(), 1u);
    const Champs c = champs(recues[0]);
    const std::int64_t epargnes = std::stoll(c.at("epargnes"));
    // Most of the object stayed on the server.
    EXPECT_GT(epargnes, gros.fichier.TailleTelechargee() / 2);
    // Strictly below the full size: the changed bytes are not in the old file and have to be
    // fetched.
    EXPECT_LT(epargnes, gros.fichier.TailleTelechargee());
}

TEST_F(LanceurBilan, Annulation) {
    preparerBilan();
    const std::string gros = test::contenuTest(1 << 20);
    servirManifeste(manifesteJson(1, {{"jeu.exe", gros}}));
    // The body stops after 1,000 bytes, which keeps the download under way while the other thread
    // cancels it.
    serveur.route(test::routeObjet(entree("jeu.exe", gros)), ReponseTest{.corps = gros, .bloquerApres = 1000});
    std::thread fermeture([this] {
        // As the window does when it closes, once the download shows.
        ASSERT_TRUE(test::attendreQue([this] { return ui.dernier().Octets; }));
        l->annulerTravail();
    });
    // `verifier` also returns false in the successful runs of this file, so the outcome is read
    // from the report and not from this value.
    EXPECT_FALSE(l->verifier(false));
    fermeture.join();
    const auto recues = requetesRecues();
    ASSERT_EQ(recues.size(), 1u);
    const Champs c = champs(recues[0]);
    EXPECT_EQ(c.at("res"), "annule");
    EXPECT_EQ(c.at("cat"), "annule");
}

TEST_F(LanceurBilan, CoupeParLeFichierIni) {
    ecrire("kavri-launcher.ini", "url=" + serveur.url("/") + "\nbilan=0\n");
    auto coupe = app::nouveauLanceur(racine, exe);
    // The setting is read when the controller is built, which is why a second one is made after
    // the file is rewritten.
    EXPECT_FALSE(coupe->bilan);
    ecrire("kavri-launcher.ini", "url=" + serveur.url("/") + "\n");
    EXPECT_TRUE(app::nouveauLanceur(racine, exe)->bilan) << "sent unless turned off";

    // Off: a run sends nothing and logs no report.
    serveur.route("/kavri-bilan", ReponseTest{.statut = 404});
    servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}));
    // `l` is the fixture's own controller, not one built from the files above. `preparerBilan` was
    // not called, so its reports are off.
    EXPECT_FALSE(l->verifier(false));
    EXPECT_TRUE(requetesRecues().empty());
    EXPECT_TRUE(lignesBilan().empty());
}

// A server that takes the report and never answers holds up neither the run
// nor, beyond the report's bound, the controller's end.
TEST_F(LanceurBilan, ServeurMuetNeRetardePas) {
    preparerBilan();
    // Shared with the server's handler, which may still be leaving its wait
    // when the test ends.
    auto recue = std::make_shared<test::Evenement>(), liberee = std::make_shared<test::Evenement>();
    serveur.route("/kavri-bilan", [recue, liberee](const test::RequeteRecue&) {
        // Tells the test that the report has arrived; the handler then holds its answer until
        // `liberee` is signalled.
        recue->signaler();
        (void)liberee->attendre(std::chrono::minutes(5));
        return ReponseTest{.statut = 404};
    });
    servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}));
    EXPECT_FALSE(l->verifier(false));
    EXPECT_EQ(ui.dernier().Texte, "Le jeu est à jour.");
    EXPECT_TRUE(ui.dernier().Pret);
    // Without a report really held by the server, the wait measured below would prove nothing.
    ASSERT_TRUE(recue->attendre());
    test::Evenement fini;
    // The wait runs on its own thread so that the test can fail after a bounded time instead of
    // hanging with it.
    std::thread attente([&] {
        l->rapports.attendre();
        fini.signaler();
    });
    EXPECT_TRUE(fini.attendre()) << "the report's bound ends the wait";
    // Released only after the check above, so that the server's answer cannot be what ended the
    // wait. The join must come before `fini` goes out of scope, as the thread uses it by
    // reference.
    liberee->signaler();
    attente.join();
}
