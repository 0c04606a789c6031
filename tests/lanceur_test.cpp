/*
 * Checks the launcher's controller, from its settings file to the state shown to the player. The
 * LanceurTextes tests call text functions directly, the LanceurDossierNu ones build a launcher
 * from a kavri-launcher.ini, and the Lanceur ones mostly serve signed manifests and objects from a
 * test server, call verifier, then read the states kept by the test interface, the log and the
 * files on disk. verifier answers true when the launcher itself was replaced and must restart, so
 * false covers success as well as failure and the last state has to be read. The larger tables
 * call repartir() before a row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <thread>

#include "KavriLauncher/controleur/fichier_ini.hpp"
#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/langues/mesures.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/pannes.hpp"
#include "support/dossier_jeu.hpp"
#include "support/espace_simule.hpp"
#include "support/aleatoire.hpp"
#include "support/lanceur_test.hpp"
#include "support/objet_morceaux.hpp"

using namespace kavri;
using app::Etat;
using test::FichierJeu;
using test::LangueImposee;
using test::ReponseTest;

namespace {

}  // namespace

TEST(LanceurTextes, FormesDuFichierIni) {
    const std::string defaut = "https://defaut.example/maj/";
    struct Cas {
        const char* nom;
        std::string contenu;
        std::string attendu;
    } cas[] = {
        {"sans / final", "url=https://a.example/maj\n", "https://a.example/maj/"},
        {"CR LF et blancs autour", "  url=http://127.0.0.1:8080/x/ \r\nautre=1\r\n", "http://127.0.0.1:8080/x/"},
        {"la dernière ligne gagne", "url=http://a/\nurl=http://b/\n", "http://b/"},
        {"une ligne inutilisable ne remplace pas", "url=http://a/\nurl=ftp://b/\nurl=\n", "http://a/"},
        {"espace après =", "url= https://a.example/\n", defaut},
        {"clé en capitales", "URL=https://a.example/\n", defaut},
        {"sans fin de ligne", "url=https://a.example", "https://a.example/"},
        {"vide", "", defaut},
    };
    for (const auto& c : cas) EXPECT_EQ(app::urlDuFichierIni(c.contenu, defaut), c.attendu) << c.nom;
}

// The result is in bytes per second, and 0 stands for no limit. K, M and G are powers of 1024 in
// either case for K: "500k" is 512000. A written 0 is a usable value and replaces an earlier "2M",
// whereas "vite" is not and leaves it. The row "trop grand" multiplies about 10^13 by 2^30, which
// exceeds 64 bits, and must give 0 rather than a wrapped number.
TEST(LanceurTextes, DebitDuFichierIni) {
    struct Cas {
        const char* nom;
        std::string contenu;
        std::int64_t attendu;
    } cas[] = {
        {"absent", "url=https://a.example/\n", 0},
        {"vide", "debit=\n", 0},
        {"zéro", "debit=0\n", 0},
        {"octets par seconde", "debit=150000\r\n", 150000},
        {"K", "debit=500K", 500 * 1024},
        {"k minuscule", "debit=500k", 500 * 1024},
        {"M, CR LF et blancs autour", "  debit=2M \r\n", 2 * 1024 * 1024},
        {"G", "debit=1G", 1LL << 30},
        {"une valeur inutilisable ne remplace pas", "debit=2M\ndebit=vite\n", 2 * 1024 * 1024},
        {"la dernière gagne, même sans limite", "debit=2M\ndebit=0\n", 0},
        {"négatif", "debit=-5", 0},
        {"signe +", "debit=+5", 0},
        {"espace après =", "debit= 2M", 0},
        {"décimale", "debit=1.5M", 0},
        {"unité seule", "debit=M", 0},
        {"deux unités", "debit=2MK", 0},
        {"trop grand", "debit=9999999999999G", 0},
        {"clé en capitales", "DEBIT=2M", 0},
    };
    for (const auto& c : cas) EXPECT_EQ(app::debitDuFichierIni(c.contenu), c.attendu) << c.nom;
}

// The same two settings in each form that an editor may save: the line
// endings of Windows, of old Macs and of Unix, with or without the UTF-8
// byte-order mark that Notepad puts first; each setting in turn on the
// first line, where the mark is.
TEST(LanceurTextes, FichierIniDeChaqueEditeur) {
    const std::string defaut = "https://defaut.example/maj/";
    struct Forme {
        const char* nom;
        std::string marque, fin;
    } formes[] = {
        {"LF", "", "\n"},
        {"CR LF", "", "\r\n"},
        {"CR", "", "\r"},
        {"marque et LF", "\xEF\xBB\xBF", "\n"},
        {"marque et CR LF", "\xEF\xBB\xBF", "\r\n"},
        {"marque et CR", "\xEF\xBB\xBF", "\r"},
    };
    for (const auto& f : formes) {
        for (bool urlDabord : {true, false}) {
            std::string url = "url=https://a.example/maj" + f.fin, debit = "debit=2M" + f.fin;
            // The mark stands once, at the start of the file, so it touches the key of whichever
            // setting comes first. Both orders are needed to show that neither key is lost behind
            // it.
            std::string contenu = f.marque + (urlDabord ? url + debit : debit + url);
            SCOPED_TRACE(std::string(f.nom) + (urlDabord ? ", url= d'abord" : ", debit= d'abord"));
            EXPECT_EQ(app::urlDuFichierIni(contenu, defaut), "https://a.example/maj/");
            EXPECT_EQ(app::debitDuFichierIni(contenu), 2 * 1024 * 1024);
        }
    }
}

// Unlike the address, blanks after "=" are accepted here, and an incorrect last line is an error
// instead of falling back to the one before. Otherwise a player who mistyped a channel would
// silently follow another. An empty value is correct and means the default channel, so
// "canal=beta" followed by "canal=" gives "".
TEST(LanceurTextes, CanalDuFichierIni) {
    struct Cas {
        const char* nom;
        std::string contenu;
        std::optional<std::string> attendu;  // none: an error
    } cas[] = {
        {"absent", "url=https://a.example/\n", ""},
        {"nommé", "canal=beta\n", "beta"},
        {"vide : le canal par défaut", "canal=\r\n", ""},
        {"blancs autour", "  canal= beta \r\n", "beta"},
        {"la dernière ligne gagne", "canal=beta\ncanal=alpha\n", "alpha"},
        {"la dernière, vide, revient au défaut", "canal=beta\ncanal=\n", ""},
        {"clé en capitales", "CANAL=beta\n", ""},
        {"capitales", "canal=Beta\n", std::nullopt},
        {"chemin", "canal=../racines\n", std::nullopt},
        {"une dernière ligne incorrecte ne laisse pas la précédente", "canal=beta\ncanal=b eta\n", std::nullopt},
    };
    for (const auto& c : cas) {
        auto r = app::canalDuFichierIni(c.contenu);
        if (!c.attendu) {
            ASSERT_FALSE(r) << c.nom;
            // The message names the settings file, so that the player knows where to correct the
            // channel.
            EXPECT_TRUE(r.error().texte().starts_with("kavri-launcher.ini : nom de canal")) << r.error().texte();
        } else {
            ASSERT_TRUE(r) << c.nom << " : " << r.error().texte();
            EXPECT_EQ(*r, *c.attendu) << c.nom;
        }
    }
}

using LanceurDossierNu = essai::DossierJeu;

TEST_F(LanceurDossierNu, LeDebitDuFichierIniEstPartageParChaqueClient) {
    LangueImposee garde("fr");
    ASSERT_TRUE(plateforme::ecrireFichier(plateforme::joindreChemin(racine_, "kavri-launcher.ini"),
                                          "url=http://127.0.0.1:1/maj/\ndebit=2M\n"));
    auto l = app::nouveauLanceur(racine_, racine_ + "/KavriLauncher.exe");
    ASSERT_NE(l->limiteDebit, nullptr);
    EXPECT_EQ(l->limiteDebit->octetsParSeconde(), 2 * 1024 * 1024);
    // One budget for every piece of work, not one per client.
    EXPECT_EQ(l->client().Limite, l->limiteDebit);
    // The comparison is between pointers: two calls of client() must carry the very same limit
    // object. Two objects of equal speed would let two clients together take twice the bandwidth.
    EXPECT_EQ(l->client().Limite, l->client().Limite);

    ASSERT_TRUE(plateforme::ecrireFichier(plateforme::joindreChemin(racine_, "kavri-launcher.ini"), "debit=0\n"));
    // No limit is a null pointer, not a limit of 0 bytes per second, so code that uses limiteDebit
    // has to test it first.
    EXPECT_EQ(app::nouveauLanceur(racine_, racine_ + "/KavriLauncher.exe")->limiteDebit, nullptr);
}
// The pre-load's limit while the game runs: "debit-jeu=" when a line of it
// is usable (0 or empty: none), else the "debit=" limit itself.
TEST_F(LanceurDossierNu, DebitPendantLeJeu) {
    LangueImposee garde("fr");
    struct Cas {
        const char* nom;
        const char* ini;
        std::optional<std::int64_t> attendu;  // nullopt: no limit
        bool commeDebit;                      // the very limit of `debit=`
    } cas[] = {
        {"sans debit-jeu", "debit=2M\n", 2 * 1024 * 1024, true},
        {"plus bas", "debit=2M\ndebit-jeu=300K\n", 300 * 1024, false},
        {"sans debit", "debit-jeu=100000\n", 100000, false},
        {"zéro : aucune", "debit=2M\ndebit-jeu=0\n", std::nullopt, false},
        {"vide : aucune", "debit=2M\ndebit-jeu=\n", std::nullopt, false},
        {"inutilisable : celle de debit", "debit=2M\ndebit-jeu=lent\n", 2 * 1024 * 1024, true},
        {"aucune", "url=http://127.0.0.1:1/maj/\n", std::nullopt, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(plateforme::ecrireFichier(plateforme::joindreChemin(racine_, "kavri-launcher.ini"), c.ini));
        auto l = app::nouveauLanceur(racine_, racine_ + "/KavriLauncher.exe");
        if (c.attendu) {
            ASSERT_NE(l->limiteJeu, nullptr);
            EXPECT_EQ(l->limiteJeu->octetsParSeconde(), *c.attendu);
        } else {
            EXPECT_EQ(l->limiteJeu, nullptr);
        }
        // Compares pointers, so equal speeds are not enough. In the last row both are null and
        // therefore equal; with "debit-jeu=0" limiteJeu is null while limiteDebit still exists,
        // which gives false.
        EXPECT_EQ(l->limiteJeu == l->limiteDebit, c.commeDebit);
    }
}

using Lanceur = test::LanceurTest;

// The command line's channel wins over the settings file's, an empty one
// too, and a valid one makes an incorrect line of the file harmless.
TEST_F(LanceurDossierNu, CanalDeLaLigneDeCommandeAvantLeFichierIni) {
    LangueImposee garde("fr");
    const std::string ini = plateforme::joindreChemin(racine_, "kavri-launcher.ini");
    const std::string exe = racine_ + "/KavriLauncher.exe";
    ASSERT_TRUE(plateforme::ecrireFichier(ini, "url=http://127.0.0.1:1/maj/\ncanal=beta\n"));
    EXPECT_EQ(app::nouveauLanceur(racine_, exe)->client().Canal, "beta");
    EXPECT_EQ(app::nouveauLanceur(racine_, exe, "alpha")->client().Canal, "alpha");
    // An empty third argument is not the same as none: without it the file's "beta" applies, while
    // "" asks for the default channel in spite of the file.
    EXPECT_EQ(app::nouveauLanceur(racine_, exe, "")->client().Canal, "");
    ASSERT_TRUE(plateforme::ecrireFichier(ini, "canal=Beta\n"));
    // The launcher is still built when the file's channel is incorrect. The error waits in canal,
    // to be reported by the run.
    EXPECT_FALSE(app::nouveauLanceur(racine_, exe)->canal);
    auto ligne = app::nouveauLanceur(racine_, exe, "beta");
    ASSERT_TRUE(ligne->canal);
    EXPECT_EQ(ligne->client().Canal, "beta");
}

TEST_F(LanceurDossierNu, UrlParDefautSansFichierIni) {
    // French is imposed first, so the "en" found at the end can come only from nouveauLanceur,
    // which sets the language itself.
    LangueImposee garde("fr");
    auto l = app::nouveauLanceur(racine_, racine_ + "/KavriLauncher.exe");
    EXPECT_EQ(l->url, app::urlParDefaut());
    EXPECT_TRUE(l->url.starts_with("https://"));
    EXPECT_TRUE(l->url.ends_with("/maj/"));
    // Without "Langue.txt", English.
    EXPECT_EQ(app::langueCourante(), "en");
}

TEST(LanceurTextes, TaillesEtDureesEnFrancais) {
    LangueImposee fr("fr");
    // The unit is chosen before rounding. 1048575 is still below 1 MiB, so it stays in Ko and
    // rounds up to "1024 Ko"; 1536 is 1.5 Ko and shows as "2 Ko". Go is the largest unit: 5 TiB
    // reads 5120.00 Go. A negative number stays in bytes.
    struct {
        std::int64_t n;
        const char* texte;
    } tailles[] = {{512, "512 o"},        {1023, "1023 o"},          {-5, "-5 o"},
                   {1536, "2 Ko"},        {1048575, "1024 Ko"},      {1048576, "1.0 Mo"},
                   {1073741824, "1.00 Go"}, {5LL << 40, "5120.00 Go"}};
    for (const auto& t : tailles) EXPECT_EQ(app::taille(t.n), t.texte) << t.n;
    // The same rule holds for times: 59.6 is under a minute and rounds to "60 s", and 3599 is
    // under an hour and rounds to "60 min". From 3600 on, hours have one decimal.
    struct {
        double s;
        const char* texte;
    } durees[] = {{59.6, "60 s restantes"},
                  {60, "1 min restantes"},
                  {3599, "60 min restantes"},
                  {3600, "1.0 h restantes"},
                  {0.2, "0 s restantes"}};
    for (const auto& d : durees) EXPECT_EQ(app::duree(d.s), d.texte) << d.s;
}

// A speed reads in one script, its unit of time included.
TEST(LanceurTextes, VitesseDansChaqueLangue) {
    struct {
        const char *langue, *texte;
    } cas[] = {{"fr", "1.5 Mo/s"}, {"en", "1.5 MB/s"}, {"de", "1.5 MB/s"}, {"es", "1.5 MB/s"}, {"it", "1.5 MB/s"},
               {"pt", "1.5 MB/s"}, {"pl", "1.5 MB/s"}, {"ru", "1.5 МБ/с"},  {"tr", "1.5 MB/sn"}};
    for (const auto& c : cas) {
        LangueImposee langue(c.langue);
        // The decimal point is the same in all the languages listed; the unit alone changes, down
        // to the Cyrillic letters of the Russian row.
        EXPECT_EQ(app::texteVitesse(1.5 * 1048576), c.texte) << c.langue;
    }
}

TEST(LanceurTextes, TexteVersion) {
    LangueImposee fr("fr");
    maj::Manifeste m;
    m.Version = 42;
    EXPECT_EQ(app::texteVersion(m), "Version 42");
    // A label replaces the number. It comes from the manifest, so a "%d" inside it must come out
    // as written and not be taken for a format.
    m.Libelle = "1.2 bêta %d";
    EXPECT_EQ(app::texteVersion(m), "Version 1.2 bêta %d");
}

TEST_F(Lanceur, SignalOctetsVitesseEtTempsRestant) {
    using namespace std::chrono;
    const auto t0 = steady_clock::time_point{} + hours(1);
    auto t = t0;
    l->debut = t0;
    // Replaces the launcher's clock. The lambda refers to t, so assigning t below moves the time
    // without waiting; the whole test runs on invented instants.
    l->maintenant = [&t] { return t; };
    // The step's type decides, whatever its text says.
    const maj::TypeEtape type = maj::TypeEtape::telechargementPaquet;
    // This text speaks of an installation while the type says download. The detail must count
    // bytes, which shows that the text is not looked at.
    const std::string etape = "Installation du jeu";

    // In the first second: sizes only.
    t = t0 + milliseconds(900);
    l->signal({type, etape, 1 << 20, 3 << 20, {}});
    // Two seconds in: the average speed and what remains at that speed.
    t = t0 + seconds(2);
    l->signal({type, etape, 1 << 20, 3 << 20, {}});
    // All done: no remaining time.
    l->signal({type, etape, 3 << 20, 3 << 20, {}});
    // Nothing received yet after a second: no speed.
    l->signal({type, etape, 0, 3 << 20, {}});

    auto etats = ui.etats();
    ASSERT_EQ(etats.size(), 4u);
    EXPECT_EQ(etats[0].Detail, "1.0 Mo / 3.0 Mo");
    // 1 MiB in 2 seconds is 512 Ko/s, and the 2 MiB left take 2048 / 512 = 4 seconds at that
    // speed. In the next state 3 MiB in 2 seconds give 1.5 Mo/s, with no time since nothing is
    // left.
    EXPECT_EQ(etats[1].Detail, "1.0 Mo / 3.0 Mo  ·  512 Ko/s  ·  4 s restantes");
    EXPECT_EQ(etats[2].Detail, "3.0 Mo / 3.0 Mo  ·  1.5 Mo/s");
    // With no byte received the speed would be 0, and the time left a division by it, so both are
    // omitted.
    EXPECT_EQ(etats[3].Detail, "0 o / 3.0 Mo");
    for (const auto& e : etats) {
        EXPECT_EQ(e.Texte, etape);
        EXPECT_TRUE(e.Octets && e.Occupe);
        EXPECT_FALSE(e.Pret || e.Erreur);
    }
    // The raw byte counts go along with the text, unrounded.
    EXPECT_EQ(etats[1].Fait, 1 << 20);
    EXPECT_EQ(etats[1].Total, 3 << 20);
}

TEST_F(Lanceur, SignalTempsRestantAuDebitLimite) {
    using namespace std::chrono;
    const auto t0 = steady_clock::time_point{} + hours(1);
    l->debut = t0;
    l->maintenant = [t0] { return t0 + seconds(2); };
    // The limit is 256 KiB per second, half of the average that the first signal below will show.
    l->limiteDebit = std::make_shared<maj::LimiteDebit>(256 * 1024);
    // 1 MiB in two seconds, half of it resumed: the average runs ahead of the
    // limit, and what remains comes at the limit.
    const maj::TypeEtape type = maj::TypeEtape::telechargementMiseAJour;
    const std::string etape = "Téléchargement de la mise à jour…";
    l->signal({type, etape, 1 << 20, 3 << 20, {}});
    // Slower than the limit: the average stays.
    l->signal({type, etape, 256 << 10, 3 << 20, {}});
    auto etats = ui.etats();
    ASSERT_EQ(etats.size(), 2u);
    // The average is 1 MiB / 2 s = 512 Ko/s, but the limit caps it at 256, so the 2048 Ko left
    // take 8 seconds. In the second signal 256 Ko / 2 s = 128 Ko/s is under the limit and is kept:
    // 3072 - 256 = 2816 Ko left, divided by 128, make 22 seconds.
    EXPECT_EQ(etats[0].Detail, "1.0 Mo / 3.0 Mo  ·  256 Ko/s  ·  8 s restantes");
    EXPECT_EQ(etats[1].Detail, "256 Ko / 3.0 Mo  ·  128 Ko/s  ·  22 s restantes");
}

TEST_F(Lanceur, SignalAutresEtapes) {
    // Steps that are not downloads show a plain count, "3 / 10", and not the name of the file in
    // hand. A total of 0 means that there is nothing to count, so the detail stays empty instead
    // of reading "0 / 0".
    l->signal({maj::TypeEtape::verification, "Vérification des fichiers…", 3, 10, "a.dat"});
    l->signal({maj::TypeEtape::recherche, "Recherche des mises à jour…", 0, 0, {}});
    // A name that begins like a download counts files all the same.
    l->signal({maj::TypeEtape::installationPaquet, "Téléchargement ?", 200, 400, {}});
    auto etats = ui.etats();
    ASSERT_EQ(etats.size(), 3u);
    EXPECT_EQ(etats[0].Detail, "3 / 10");
    EXPECT_EQ(etats[1].Detail, "");
    EXPECT_EQ(etats[2].Detail, "200 / 400");
    for (const auto& e : etats) {
        EXPECT_TRUE(e.Occupe);
        EXPECT_FALSE(e.Octets || e.Pret || e.Erreur);
    }
}

// A run that installs the game: the final state, with Play enabled.
TEST_F(Lanceur, VerifierInstalleEtMontreLaVersion) {
    servirManifeste(manifesteJson(3, {{"jeu.exe", "programme"}, {"Data/a.dat", test::contenuTest(300000)}}));
    // False here means that no restart is needed. The states read below are what tells a success
    // from a failure.
    EXPECT_FALSE(l->verifier(false));
    Etat e = ui.dernier();
    EXPECT_EQ(e.Texte, "Le jeu est à jour.");
    EXPECT_EQ(e.Detail, "Version 3");
    // 1 out of 1 marks the work as complete, whatever the number of files or bytes was.
    EXPECT_EQ(e.Fait, 1);
    EXPECT_EQ(e.Total, 1);
    EXPECT_TRUE(e.Pret);
    EXPECT_FALSE(e.Occupe || e.Erreur || e.Octets);
    EXPECT_EQ(test::contenuDe(chemin("jeu.exe")), "programme");
    EXPECT_EQ(l->client().LireEtat().Version, 3);
    // Busy states came before: a download among them.
    bool telechargement = false;
    // Gathers over all the states, because the download is one among several busy ones. The text
    // and the byte flag must be found in the same state.
    for (const auto& s : ui.etats()) telechargement |= s.Texte == "Téléchargement de la mise à jour…" && s.Octets;
    EXPECT_TRUE(telechargement);
}

// A player on a channel gets its manifest, and sees the channel beside the
// version; on the default channel nothing is added.
TEST_F(Lanceur, CanalSuiviEtMontreAvecLaVersion) {
    servirManifeste(manifesteJson(3, {{"jeu.exe", "défaut"}}));
    std::string beta = manifesteJson(9, {{"jeu.exe", "bêta"}});
    // Inserted just after the opening brace. This has to come before servirManifeste, so that the
    // text served and signed is the one that names the channel.
    beta.insert(1, R"("canal":"beta",)");
    servirManifeste(beta, true, "canaux/beta/manifest.json");
    preparer("canal=beta\n");
    EXPECT_FALSE(l->verifier(false));
    Etat e = ui.dernier();
    EXPECT_EQ(e.Texte, "Le jeu est à jour.");
    EXPECT_EQ(e.Detail, "Version 9  ·  Canal : beta");
    EXPECT_EQ(test::contenuDe(chemin("jeu.exe")), "bêta");
    // A player on a channel asks for that channel's manifest directly; the default one is not even
    // fetched.
    EXPECT_EQ(serveur.nombreRequetes("/manifest.json"), 0u);

    {
        LangueImposee en("en");
        // The channel's label follows the language in force at the call, and the block ends the
        // change of language before the next run.
        EXPECT_EQ(app::texteVersionCanal(*l->manifesteConnu()), "Version 9  ·  Channel: beta");
    }
    preparer();
    EXPECT_FALSE(l->verifier(false));
    // Back on the default channel, version 3 takes the place of version 9. Numbers are compared
    // within a channel: a lower one, refused elsewhere in this file as older, is accepted when the
    // channel changes.
    EXPECT_EQ(ui.dernier().Detail, "Version 3");
    EXPECT_EQ(test::contenuDe(chemin("jeu.exe")), "défaut");
}

// A channel that the settings name wrongly, or a manifest of another
// channel, stops the run before anything is touched; the installed game
// stays playable.
TEST_F(Lanceur, CanalIncorrectOuAutreCanal) {
    servirManifeste(manifesteJson(3, {{"jeu.exe", "programme"}}));
    ASSERT_FALSE(l->verifier(false));
    ASSERT_TRUE(ui.dernier().Pret);

    // Served at the address of the beta channel but without a "canal" entry, so it is authentic
    // and yet belongs to the default channel. The second half of the test relies on that mismatch.
    servirManifeste(manifesteJson(4, {{"jeu.exe", "nouveau"}}), true, "canaux/beta/manifest.json");
    preparer("canal=Beta\n");
    EXPECT_FALSE(l->verifier(false));
    Etat e = ui.dernier();
    EXPECT_EQ(e.Texte, "Canal de mises à jour incorrect.");
    EXPECT_NE(e.Detail.find("\"Beta\""), std::string::npos) << e.Detail;
    EXPECT_TRUE(e.Erreur);
    EXPECT_TRUE(e.Pret);
    // The incorrect name is found before the network is used, so the server sees no request made
    // from it.
    EXPECT_EQ(serveur.nombreRequetes("/canaux/beta/manifest.json"), 0u);

    preparer("canal=beta\n");
    EXPECT_FALSE(l->verifier(false));
    e = ui.dernier();
    EXPECT_EQ(e.Texte, "Mise à jour refusée : le serveur propose un autre canal.");
    EXPECT_TRUE(e.Erreur);
    EXPECT_TRUE(e.Pret);
    EXPECT_EQ(test::contenuDe(chemin("jeu.exe")), "programme");
    // After both refusals the state still names the version installed at the start, and the game
    // file has its old content.
    EXPECT_EQ(l->client().LireEtat().Version, 3);
}

namespace {

// The log's lines without their date and time.
std::vector<std::string> lignesJournal(const std::string& chemin) {
    std::vector<std::string> lignes;
    const std::string texte = test::contenuDe(chemin);
    // contenuDe gives "<absent>" for a file that does not exist; here that means a log without
    // lines.
    if (texte == "<absent>") return lignes;
    for (std::size_t debut = 0; debut < texte.size();) {
        std::size_t fin = texte.find("\r\n", debut);
        if (fin == std::string::npos) fin = texte.size();
        std::string ligne = texte.substr(debut, fin - debut);
        // The first double space ends the time, because date and hour are separated by one space:
        // "2024-03-07 09:05:00  jeu" gives "jeu". A line without a double space, such as the rest
        // of a message of several lines, is kept whole.
        std::size_t message = ligne.find("  ");
        lignes.push_back(message == std::string::npos ? ligne : ligne.substr(message + 2));
        debut = fin + 2;
    }
    return lignes;
}

}  // namespace

// Every update leaves two lines in the log for support: what it set out to
// do, and how it ended; a run that finds the game up to date leaves none.
TEST_F(Lanceur, MiseAJourJournalisee) {
    const std::string log = chemin("kavri-launcher.log");
    servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}, {"Data/a.dat", "abc"}}));
    EXPECT_FALSE(l->verifier(false));
    auto lignes = lignesJournal(log);
    ASSERT_EQ(lignes.size(), 2u);
    // 9 bytes for "programme" and 3 for "abc".
    EXPECT_EQ(lignes[0], "début de la mise à jour : version 0 → 1, 12 octets à télécharger");
    EXPECT_TRUE(std::regex_match(lignes[1], std::regex("fin de la mise à jour en [0-9]+\\.[0-9] s, 12 octets reçus sur 12 prévus : réussie")))
        << lignes[1];

    EXPECT_FALSE(l->verifier(false));
    // Still the two lines of the first run: an update that has nothing to do is not logged.
    EXPECT_EQ(lignesJournal(log).size(), 2u);

    const std::string json = manifesteJson(2, {{"jeu.exe", "programme"}, {"Data/b.dat", "absent du serveur"}});
    // Must come after manifesteJson, which puts the objects on the server: the 404 then replaces
    // the route of this one file.
    serveur.route(test::routeObjet(entree("Data/b.dat", "absent du serveur")), ReponseTest{.statut = 404});
    servirManifeste(json);
    EXPECT_FALSE(l->verifier(false));
    lignes = lignesJournal(log);
    ASSERT_EQ(lignes.size(), 4u);
    // jeu.exe has the same content in both versions and is not counted; the 17 bytes are those of
    // Data/b.dat alone. The second line then reports 0 received out of these 17.
    EXPECT_EQ(lignes[2], "début de la mise à jour : version 1 → 2, 17 octets à télécharger");
    EXPECT_TRUE(std::regex_match(lignes[3], std::regex("fin de la mise à jour en [0-9]+\\.[0-9] s, 0 octets reçus sur 17 prévus : "
                                                      "échec : Data/b\\.dat : fichiers/.* : réponse HTTP 404")))
        << lignes[3];
}

// Every update run that starts leaves both lines, with the bytes it really
// planned and received: also when no manifest comes, for the launcher's own
// update, and for a file made from chunks, whose ranges are the bytes planned.
TEST_F(Lanceur, MiseAJourJournaliseeDeBoutEnBout) {
    const std::string ancien = essai::aleatoire(3 << 20, 1);
    std::string nouveau = ancien;
    // Replaces 100000 bytes by as many others, so the file keeps its length and the parts before
    // and after stay identical. Their chunks can be taken from the old file.
    nouveau.replace(1000003, 100000, essai::aleatoire(100000, 2));
    const test::ObjetMorceaux gros = test::objetMorceaux("Data/gros.dat", nouveau);
    // Declared outside the table because a row's preparation creates it and it must last through
    // the run that follows. The loop resets it before the next preparation.
    std::optional<test::EspaceSimule> espace;
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        std::string debut;
        std::string fin;  // a regular expression of what follows "fin de la mise à jour en X s, "
        // What verifier must return: true just for the row in which the launcher itself is
        // replaced.
        bool remplace = false;
    };
    // The two lines are written even when the run stops early. Without a manifest the new version
    // is "inconnue"; with a folder in a file's place the size cannot be worked out and is said to
    // be unknown. When space is short, the first line announces 3000 bytes but the last has 0
    // planned, since no download began. The launcher's update counts its own 16 bytes and not
    // those of the game.
    const std::vector<Cas> cas = {
        {"aucun manifeste", [] {}, "début de la mise à jour : version 0 → inconnue, aucun manifeste reçu",
         "0 octets reçus sur 0 prévus : échec : serveur de mises à jour injoignable : .*réponse HTTP 404"},
        {"manifeste non authentique",
         [&] {
             poserEtat(2, "jeu.exe");
             servirManifeste(manifesteJson(3, {}), false);
         },
         "début de la mise à jour : version 2 → inconnue, aucun manifeste reçu",
         "[0-9]+ octets reçus sur 0 prévus : échec : .*"},
        {"dossier à la place d'un fichier",
         [&] {
             ecrire("b.dat/x", "x");
             servirManifeste(manifesteJson(1, {{"b.dat", "b"}}));
         },
         "début de la mise à jour : version 0 → 1, octets à télécharger inconnus",
         "0 octets reçus sur 0 prévus : échec : b\\.dat est un dossier, un fichier était attendu"},
        {"espace insuffisant",
         [&] {
             espace.emplace(100);
             servirManifeste(manifesteJson(1, {{"jeu.exe", test::contenuTest(3000)}}));
         },
         "début de la mise à jour : version 0 → 1, 3000 octets à télécharger",
         "0 octets reçus sur 0 prévus : échec : .* nécessaires, .* libres sur le disque du jeu\\."},
        {"launcher",
         [&] {
             ecrire("lanceur/KavriLauncher.exe", "ancien launcher");
             const maj::Fichier l2 = publier("KavriLauncher.exe", "nouveau launcher");
             servirManifeste(manifesteJson(4, {{"jeu.exe", "programme"}}, "", l2));
         },
         "début de la mise à jour du launcher : version 4, 16 octets à télécharger",
         "16 octets reçus sur 16 prévus : réussie", true},
        {"morceaux",
         [&] {
             ecrire("Data/gros.dat", ancien);
             serveur.route(test::routeIndex(gros), ReponseTest{.corps = gros.index});
             serveur.route(test::routeObjet(gros.fichier), ReponseTest{.corps = gros.corps});
             const maj::Fichier jeu = publier("jeu.exe", "programme");
             const auto& x = gros.reference;
             // Data/gros.dat has an "index" entry besides its hash and size, which lets it be
             // rebuilt from chunks. Its missing chunks are not known when the first line is
             // written, so that line gives the 9 bytes of jeu.exe and mentions them apart.
             servirManifeste(R"({"format":1,"version":2,"lancer":{"exe":"jeu.exe"},"fichiers":[{"c":"jeu.exe","h":")" +
                             jeu.H + R"(","t":9},{"c":"Data/gros.dat","h":")" + gros.fichier.H + R"(","t":)" +
                             std::to_string(gros.fichier.T) + R"(,"z":)" + std::to_string(gros.fichier.Z) +
                             R"(,"index":{"h":")" + x.H + R"(","t":)" + std::to_string(x.T) + R"(,"hh":")" + x.HH +
                             R"(","th":)" + std::to_string(x.TH) + "}}]}");
         },
         "début de la mise à jour : version 0 → 2, 9 octets à télécharger, plus les morceaux manquants de 1 fichier(s)",
         "([0-9]+) octets reçus sur \\1 prévus : réussie"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        espace.reset();
        c.preparer();
        EXPECT_EQ(l->verifier(false), c.remplace) << ui.dernier().Texte << " " << ui.dernier().Detail;
        const auto lignes = lignesJournal(chemin("kavri-launcher.log"));
        // EXPECT and continue instead of ASSERT: a row with the wrong number of lines is reported
        // and the following rows still run.
        EXPECT_EQ(lignes.size(), 2u);
        if (lignes.size() != 2) continue;
        EXPECT_EQ(lignes[0], c.debut);
        std::smatch trouve;
        EXPECT_TRUE(std::regex_match(lignes[1], trouve,
                                     std::regex("fin de la mise à jour en [0-9]+\\.[0-9] s, " + c.fin)))
            << lignes[1];
        // The chunks of the changed part, not the file's object.
        if (trouve.size() > 1) {
            // Only the chunk row's expression has a group, whose \1 already requires the bytes
            // received to equal those planned. Here the number must also stay under a quarter of
            // the object's size, which would not hold if the whole object had been fetched.
            EXPECT_LT(std::stoll(trouve[1]), gros.fichier.Z / 4) << lignes[1];
        }
    }
}

// The base URL out of reach: the manifest comes from the mirrors that the
// installed version listed, and the objects from there too.
TEST_F(Lanceur, MiroirsDeLaVersionInstallee) {
    test::ServeurTest miroir;
    const std::string v1 = manifesteJson(1, {{"jeu.exe", "programme"}});
    // The new text brings its own opening brace, so substr(1) drops the one of v1. The list of
    // mirrors thus becomes the first entry of the same manifest.
    servirManifeste(R"({"miroirs":[")" + miroir.url("/") + R"("],)" + v1.substr(1));
    EXPECT_FALSE(l->verifier(false));
    ASSERT_EQ(ui.dernier().Detail, "Version 1");
    // The mirrors are kept in the state on disk. The next run depends on it, since the base server
    // will no longer be there to list them.
    EXPECT_EQ(l->client().LireEtat().Miroirs, std::vector<std::string>{miroir.url("/")});

    const maj::Fichier b = entree("b.dat", "nouveau");
    miroir.route(test::routeObjet(b), ReponseTest{.corps = "nouveau"});
    const std::string v2 = R"({"format":1,"version":2,"lancer":{"exe":"jeu.exe"},"miroirs":[")" + miroir.url("/") +
                           R"("],"fichiers":[{"c":"jeu.exe","h":")" + maj::sha256Hex("programme") +
                           R"(","t":9},{"c":"b.dat","h":")" + b.H + R"(","t":7}]})";
    miroir.route("/manifest.json", ReponseTest{.corps = v2});
    // The signature covers the exact text, so the mirror has to serve v2 byte for byte with its
    // own signature file.
    miroir.route("/manifest.json.sig", ReponseTest{.corps = test::signatureBase64Test(v2)});
    // Stopped after version 1 is installed: from here on, the manifest and the object can come
    // only from the mirror.
    serveur.arreter();

    EXPECT_FALSE(l->verifier(false));
    EXPECT_EQ(ui.dernier().Texte, "Le jeu est à jour.") << ui.dernier().Detail;
    EXPECT_EQ(ui.dernier().Detail, "Version 2");
    EXPECT_EQ(test::contenuDe(chemin("b.dat")), "nouveau");
    // One request was enough: the object was neither fetched twice nor looked for again after it
    // arrived.
    EXPECT_EQ(miroir.nombreRequetes(test::routeObjet(b)), 1u);
}

// The base URL down and version 2 installed: the first known mirror lags
// with a signed version 1, the next one has version 3, which is installed.
TEST_F(Lanceur, MiroirEnRetardLaisseLaPlaceAuSuivant) {
    test::ServeurTest enRetard, aJour;
    ecrire("jeu.exe", "programme");
    maj::Etat e;
    e.Version = 2;
    e.Lancer = maj::Lancement{"jeu.exe", {}, ""};
    // The late mirror is listed first, so it is reached before the good one. In the other order
    // the test would prove nothing.
    e.Miroirs = {enRetard.url("/"), aJour.url("/")};
    ASSERT_TRUE(l->client().ecrireEtat(e));
    const std::string v1 = manifesteJson(1, {{"jeu.exe", "programme"}});
    enRetard.route("/manifest.json", ReponseTest{.corps = v1});
    // Correctly signed: version 1 is put aside for its age and not for its signature. Being older
    // than the installed version 2 must lead on to the next mirror instead of ending the run.
    enRetard.route("/manifest.json.sig", ReponseTest{.corps = test::signatureBase64Test(v1)});
    const maj::Fichier c = entree("c.dat", "troisième");
    aJour.route(test::routeObjet(c), ReponseTest{.corps = "troisième"});
    const std::string v3 = R"({"format":1,"version":3,"lancer":{"exe":"jeu.exe"},"miroirs":[")" + enRetard.url("/") +
                           R"(",")" + aJour.url("/") + R"("],"fichiers":[{"c":"jeu.exe","h":")" +
                           maj::sha256Hex("programme") + R"(","t":9},{"c":"c.dat","h":")" + c.H + R"(","t":)" +
                           std::to_string(c.T) + "}]}";
    // Version 3 keeps both mirrors in its list, in the same order, and adds c.dat, which this
    // mirror alone serves.
    aJour.route("/manifest.json", ReponseTest{.corps = v3});
    aJour.route("/manifest.json.sig", ReponseTest{.corps = test::signatureBase64Test(v3)});
    serveur.arreter();

    EXPECT_FALSE(l->verifier(false));
    EXPECT_EQ(ui.dernier().Texte, "Le jeu est à jour.") << ui.dernier().Detail;
    EXPECT_EQ(ui.dernier().Detail, "Version 3");
    EXPECT_EQ(test::contenuDe(chemin("c.dat")), "troisième");
}

// The log counts the bytes that came from the network, also those of an
// object that failed its check on one server before the mirror sent it.
TEST_F(Lanceur, OctetsRecusAvecUneRouteAbandonnee) {
    test::ServeurTest miroir;
    const std::string contenu(5000, 'a');
    const std::string json = manifesteJson(1, {{"jeu.exe", "programme"}, {"Data/a.dat", contenu}});
    servirManifeste(R"({"miroirs":[")" + miroir.url("/") + R"("],)" + json.substr(1));
    const maj::Fichier a = entree("Data/a.dat", contenu);
    const maj::Fichier jeu = entree("jeu.exe", "programme");
    // The wrong body has the right length, so it passes any check on the size and fails on its
    // hash, after all its 5000 bytes have come in.
    serveur.route(test::routeObjet(a), ReponseTest{.corps = std::string(5000, 'b')});
    miroir.route(test::routeObjet(a), ReponseTest{.corps = contenu});
    miroir.route(test::routeObjet(jeu), ReponseTest{.corps = "programme"});
    EXPECT_FALSE(l->verifier(false));
    EXPECT_EQ(test::contenuDe(chemin("Data/a.dat")), contenu);
    const auto lignes = lignesJournal(chemin("kavri-launcher.log"));
    ASSERT_EQ(lignes.size(), 2u);
    // 5000 bytes thrown away, 5000 good ones and 9 for jeu.exe make 10009 received; the plan
    // counts each file once, hence 5009.
    EXPECT_TRUE(std::regex_match(lignes[1], std::regex("fin de la mise à jour en [0-9]+\\.[0-9] s, 10009 octets reçus sur 5009 prévus : réussie")))
        << lignes[1];
}

TEST_F(Lanceur, VerifierSansExecutableDuJeuPasPret) {
    // The manifest lists no game executable. The update itself succeeds and says so, but Pret
    // looks at what can be started and stays false. The third argument is the label, shown in
    // place of the number 2.
    servirManifeste(manifesteJson(2, {{"autre.dat", "x"}}, "Saison 2"));
    EXPECT_FALSE(l->verifier(false));
    Etat e = ui.dernier();
    EXPECT_EQ(e.Texte, "Le jeu est à jour.");
    EXPECT_EQ(e.Detail, "Version Saison 2");
    EXPECT_FALSE(e.Pret);
}

// Every failure of a run: its text, the error's own text as detail, whether
// the game may still start, and what the run left in place.
TEST_F(Lanceur, EchecsDUneMiseAJour) {
    const std::string refusSignature = "Mise à jour refusée : fichier de version non authentique. Prévenez l'équipe.";
    const std::string injoignable = "Impossible de joindre le serveur de mises à jour.";
    const std::string refus = "Mise à jour refusée.";
    const std::string echecTelechargement = "Le téléchargement a échoué. Relancez le launcher pour reprendre.";
    // The game of version 4, installed before: its executable and its state.
    auto installe = [this] {
        ecrire("jeu.exe", "programme");
        poserEtat(4, "jeu.exe");
    };
    // A row prepares the disk and the server, then gives the expected headline, whether Play stays
    // possible, a part of the error's text and, where useful, a last check. The headline says what
    // the player can do, and the detail keeps the technical cause.
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        std::string texte;
        bool pret;
        std::string detail;  // a part of the error's own text
        std::function<void()> verifierApres = [] {};
    } cas[] = {
        {"serveur injoignable, jeu installé",
         [&] {
             installe();
             // The server answers, but with an error instead of a manifest. That counts as
             // unreachable, and the installed game may start.
             serveur.route("/manifest.json", ReponseTest{.statut = 503});
         },
         injoignable, true, "serveur de mises à jour injoignable : manifest.json : réponse HTTP 503",
         [this] {
             // The game start uses the manifest rebuilt from the state.
             auto d = l->lancement();
             ASSERT_TRUE(d) << d.error().texte();
             EXPECT_EQ(d->executable, plateforme::joindreChemin(racine, "jeu.exe"));
         }},
        {"serveur injoignable, rien d'installé", [this] { serveur.route("/manifest.json", ReponseTest{.statut = 404}); },
         injoignable, false, "404",
         [this] {
             auto d = l->lancement();
             ASSERT_FALSE(d);
             EXPECT_EQ(d.error().texte(), "jeu non installé");
         }},
        {"signature refusée",
         [&] {
             installe();
             servirManifeste(manifesteJson(5, {{"jeu.exe", "nouveau programme"}}), false);
         },
         refusSignature, true, "signature"},
        // A manifest that the server gave, authentic but unusable, is refused:
        // the server was reached.
        {"chemin dangereux",
         [&] {
             installe();
             // The signature is right, so the refusal comes from the path alone: "../" would lead
             // out of the game's folder.
             servirManifeste(manifesteJson(5, {{"jeu.exe", "nouveau programme"}, {"../evade.dat", "x"}}));
         },
         refus, true, "evade.dat"},
        {"chemin en double",
         [&] {
             installe();
             servirManifeste(manifesteJson(5, {{"a.dat", "x"}, {"a.dat", "y"}}));
         },
         refus, true, "a.dat"},
        {"format illisible",
         [&] {
             installe();
             servirManifeste(R"({"format":1,"version":"cinq"})");
         },
         refus, true, "manifeste illisible"},
        // No server has the installed version or a newer one: the update is
        // refused and, as when none answers, the installed game still starts.
        {"manifeste plus ancien",
         [&] {
             ecrire("jeu.exe", "programme");
             // Version 6 is installed and the server offers 5, on the same channel: accepting it
             // would take the player back to an older game.
             poserEtat(6, "jeu.exe");
             servirManifeste(manifesteJson(5, {{"jeu.exe", "programme"}}));
         },
         refus, true, "plus ancienne",
         [this] {
             auto d = l->lancement();
             ASSERT_TRUE(d) << d.error().texte();
             EXPECT_EQ(d->executable, plateforme::joindreChemin(racine, "jeu.exe"));
         }},
        // Another game's manifest, signed by the same key: nothing of the
        // installed game is touched.
        {"manifeste d'un autre jeu",
         [&] {
             installe();
             const std::string json = manifesteJson(7, {{"autre.exe", "autre programme"}});
             // The "jeu" entry is added before signing. The signature is therefore valid, and the
             // name of the game is what stops the run.
             servirManifeste(R"({"jeu":"autre-jeu",)" + json.substr(1));
         },
         "Mise à jour refusée : le serveur propose un autre jeu.", true, "autre-jeu",
         [this] {
             EXPECT_FALSE(plateforme::existe(chemin("autre.exe")));
             EXPECT_EQ(l->client().LireEtat().Version, 4);
         }},
        // A frozen server's expired manifest: not applied, the installed game
        // plays, and the player is told since when.
        {"manifeste expiré",
         [&] {
             installe();
             const std::string json = manifesteJson(5, {{"jeu.exe", "nouveau programme"}});
             // The date is long past, so the result does not depend on the clock of the machine.
             // The message shows it to the minute and drops the seconds: 04:05:06 becomes 04:05.
             servirManifeste(R"({"expire":"2001-02-03T04:05:06Z",)" + json.substr(1));
         },
         "Les informations du serveur de mises à jour sont périmées.", true,
         "Périmées depuis le 2001-02-03 04:05 UTC. Le jeu installé reste jouable.",
         [this] { EXPECT_EQ(l->client().LireEtat().Version, 4); }},
        // A root that cannot be fetched leaves the manifest's keys unknown.
        {"racine injoignable",
         [&] {
             installe();
             // A 404 on this address means that there is no newer root, and the run goes on. A 503
             // leaves the question open, so the manifest cannot be judged and the server counts as
             // unreachable.
             serveur.route("/racines/2.json", ReponseTest{.statut = 503});
             servirManifeste(manifesteJson(5, {{"jeu.exe", "nouveau programme"}}));
         },
         injoignable, true, "racines/2.json : réponse HTTP 503",
         [this] { serveur.route("/racines/2.json", ReponseTest{.statut = 404}); }},
        // A server that answers a document too large to read did answer:
        // what it gave is refused, by a mirror as by the base.
        {"racine trop grosse",
         [&] {
             installe();
             // One byte over the limit is enough for a refusal, before the content is even read as
             // JSON.
             serveur.route("/racines/2.json", ReponseTest{.corps = std::string(maj::tailleMaxRacine + 1, '{')});
             servirManifeste(manifesteJson(5, {{"jeu.exe", "nouveau programme"}}));
         },
         refus, true, "racines/2.json trop gros",
         [this] { serveur.route("/racines/2.json", ReponseTest{.statut = 404}); }},
        // A folder where the manifest wants a file.
        {"vérification",
         [this] {
             // No state is installed here and jeu.exe is a folder, so the game cannot start and
             // the expected Pret is false.
             ASSERT_TRUE(plateforme::creerDossiers(chemin("jeu.exe")));
             servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}));
         },
         "La vérification des fichiers a échoué.", false, "jeu.exe"},
        {"téléchargement",
         [this] {
             std::string json = manifesteJson(1, {{"jeu.exe", "programme"}});
             serveur.route(test::routeObjet(entree("jeu.exe", "programme")), ReponseTest{.statut = 404});
             servirManifeste(json);
         },
         echecTelechargement, false, "404"},
        // The state's temporary name is taken by a folder: the save fails.
        {"état impossible à écrire, jeu absent",
         [this] {
             // The state is written under a temporary name first. A folder that is not empty
             // already holds this name, so the write fails without any fault being injected.
             ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-etat.json.tmp/x")));
             servirManifeste(manifesteJson(1, {}));
         },
         "Impossible d'écrire dans le dossier du jeu.", false, "kavri-etat.json"},
        // The game is complete and verified: only its state is not saved, and
        // it may start.
        {"état impossible à écrire, jeu à jour",
         [this] {
             ecrire("jeu.exe", "programme");
             ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-etat.json.tmp/x")));
             servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}));
         },
         "Impossible d'écrire dans le dossier du jeu.", true, "kavri-etat.json",
         [this] {
             // The launch comes from the manifest that this run accepted, kept in memory, since
             // the state on disk could not be written.
             auto d = l->lancement();
             ASSERT_TRUE(d) << d.error().texte();
             EXPECT_EQ(d->arguments, std::vector<std::string>{"-x"});
         }},
        {"mise à jour du launcher",
         [this] {
             ecrire("lanceur/KavriLauncher.exe", "ancien launcher");
             maj::Fichier nouveau = entree("KavriLauncher.exe", "nouveau launcher");
             serveur.route(test::routeObjet(nouveau), ReponseTest{.statut = 404});
             servirManifeste(manifesteJson(1, {}, "", nouveau));
         },
         "La mise à jour du launcher a échoué.", false, "404",
         [this] { EXPECT_EQ(test::contenuDe(exe), "ancien launcher"); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        c.preparer();
        // A failure does not ask for a restart, not even that of the launcher's own update.
        EXPECT_FALSE(l->verifier(false));
        Etat e = ui.dernier();
        EXPECT_EQ(e.Texte, c.texte);
        EXPECT_TRUE(e.Erreur);
        EXPECT_EQ(e.Pret, c.pret);
        EXPECT_FALSE(e.Occupe || e.Octets);
        EXPECT_NE(e.Detail.find(c.detail), std::string::npos) << e.Detail;
        // What the game had stays as it was.
        if (auto info = plateforme::infoFichier(chemin("jeu.exe")); info && !info->dossier) {
            EXPECT_EQ(test::contenuDe(chemin("jeu.exe")), "programme");
        }
        // Last, because some rows launch the game's description again and others put the server's
        // routes back.
        c.verifierApres();
    }
}

// A download that cannot fit: a short headline, and both figures whole in
// the detail line, in every language.
TEST_F(Lanceur, EspaceInsuffisantLesDeuxChiffresEnDetail) {
    // 100000 bytes are free for a file of 300000. The simulated space stays in force for all the
    // languages.
    test::EspaceSimule simule(100000);
    for (const auto& langue : app::langues) {
        SCOPED_TRACE(langue.code);
        repartir();
        LangueImposee imposee{std::string(langue.code)};
        servirManifeste(manifesteJson(1, {{"jeu.exe", test::contenuTest(300000)}}));
        EXPECT_FALSE(l->verifier(false));
        Etat e = ui.dernier();
        // The headline stays in French in the state, whatever the language: it is the key that
        // gets translated when shown. The detail contains figures and is already in the player's
        // language, which is why its expected value goes through T.
        EXPECT_EQ(e.Texte, "Espace disque insuffisant.");
        EXPECT_TRUE(e.Erreur);
        EXPECT_FALSE(e.Pret);
        EXPECT_EQ(e.Detail, fmt(app::T("%s nécessaires, %s libres sur le disque du jeu."), app::taille(300000),
                                app::taille(100000)));
        for (const std::string& chiffre : {app::taille(300000), app::taille(100000)}) {
            EXPECT_NE(e.Detail.find(chiffre), std::string::npos) << e.Detail;
        }
        if (langue.code != "fr") {
            EXPECT_NE(app::T(e.Texte), e.Texte) << "headline translated when shown";
        }
        // The lack of space is noticed before the download, so nothing was put in place.
        EXPECT_FALSE(plateforme::existe(chemin("jeu.exe")));
    }
}

TEST_F(Lanceur, EtatLocalRefuseQuandSonCheminEstDangereux) {
    ecrire("jeu.exe", "programme");
    // The state is a file on the player's disk and gets the same check of paths as a manifest.
    // Neither the executable nor the working folder may climb out with "..", and an absolute path
    // such as "C:/jeu.exe" is refused. An empty folder is correct.
    struct {
        std::string exe, dossier;
        bool accepte;
    } cas[] = {{"jeu.exe", "", true}, {"jeu.exe", "bin/x64", true}, {"../jeu.exe", "", false},
               {"jeu.exe", "../ailleurs", false}, {"C:/jeu.exe", "", false}};
    for (const auto& c : cas) {
        poserEtat(4, c.exe, c.dossier);
        auto m = l->manifesteLocal();
        // ASSERT here, because the block below reads m and a wrong answer would make the other
        // checks pointless.
        ASSERT_EQ(m.has_value(), c.accepte) << c.exe << " " << c.dossier;
        if (m) {
            EXPECT_EQ(m->Version, 4);
            EXPECT_EQ(m->Lancer.Exe, c.exe);
            EXPECT_EQ(m->Lancer.Dossier, c.dossier);
        }
    }
    // No launch description at all: nothing to rebuild.
    maj::Etat sansLancement;
    sansLancement.Version = 4;
    ASSERT_TRUE(l->client().ecrireEtat(sansLancement));
    EXPECT_FALSE(l->manifesteLocal());
}

TEST_F(Lanceur, LauncherRemplaceDemandeUnRedemarrage) {
    ecrire("lanceur/KavriLauncher.exe", "ancien launcher");
    maj::Fichier nouveau = publier("KavriLauncher.exe", "nouveau launcher");
    servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}, "", nouveau));
    // True asks the caller to restart. The new launcher has to take over before the game is
    // updated, so the run stops there and jeu.exe is not yet on disk.
    EXPECT_TRUE(l->verifier(false));
    EXPECT_EQ(test::contenuDe(exe), "nouveau launcher");
    // Nothing else ran: no final state, no game file.
    EXPECT_NE(ui.dernier().Texte, "Le jeu est à jour.");
    EXPECT_FALSE(plateforme::existe(chemin("jeu.exe")));
    // The replaced executable was set aside as ".ancien", and this call, meant for the restarted
    // launcher, deletes it.
    l->nettoyerAncien();
    EXPECT_FALSE(plateforme::existe(exe + ".ancien"));
}

TEST_F(Lanceur, AnnulationPendantLEchangeDuLauncherSansRedemarrage) {
    ecrire("lanceur/KavriLauncher.exe", "ancien launcher");
    maj::Fichier nouveau = publier("KavriLauncher.exe", "nouveau launcher");
    servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}, "", nouveau));
    // The window closes as the new executable moves into place.
    plateforme::InjectionPannes fermeture([this](const plateforme::AppelFichier& a) -> std::optional<plateforme::Panne> {
        // The injection serves as a hook and not as a fault: returning nullopt lets the rename go
        // through, and the cancellation arrives at that very moment. The test on the destination
        // leaves out other renames, such as that of the old file.
        if (a.operation == plateforme::Operation::renommage && a.destination == exe) l->annulerTravail();
        return std::nullopt;
    });
    // The exchange did succeed, as the next check shows, but a player who closed the window must
    // not see the launcher come back. Cancelling therefore wins over the restart.
    EXPECT_FALSE(l->verifier(false));
    EXPECT_EQ(test::contenuDe(exe), "nouveau launcher");
}

TEST_F(Lanceur, AnnulationPendantLeTelechargementSansMessage) {
    const std::string gros = test::contenuTest(1 << 20);
    std::string json = manifesteJson(1, {{"jeu.exe", gros}});
    maj::Fichier f = entree("jeu.exe", gros);
    // The server stops after 1000 bytes and keeps the answer open, so the download is certainly
    // unfinished when the cancellation comes.
    serveur.route(test::routeObjet(f), ReponseTest{.corps = gros, .bloquerApres = 1000});
    servirManifeste(json);
    std::thread fermeture([this] {
        // As the window does when it closes, once the download shows.
        for (int i = 0; i < 500 && !ui.dernier().Octets; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Reached after at most 500 waits of 10 ms, about 5 seconds, even if no download showed.
        // verifier would otherwise stay blocked on the server and the test would hang instead of
        // failing.
        l->annulerTravail();
    });
    EXPECT_FALSE(l->verifier(false));
    fermeture.join();
    for (const auto& e : ui.etats()) EXPECT_FALSE(e.Erreur) << e.Texte << " " << e.Detail;
    // The last state is still a busy one: a cancelled run ends without a final message, neither
    // success nor error, since the window is closing.
    EXPECT_TRUE(ui.dernier().Occupe);
}

TEST_F(Lanceur, JeuPresentEtLancement) {
    EXPECT_FALSE(l->jeuPresent());
    servirManifeste(manifesteJson(1, {{"jeu.exe", "programme"}}));
    ASSERT_FALSE(l->verifier(false));
    EXPECT_TRUE(l->jeuPresent());
    auto d = l->lancement();
    ASSERT_TRUE(d) << d.error().texte();
    EXPECT_EQ(d->executable, plateforme::joindreChemin(racine, "jeu.exe"));
    // With no folder in the manifest, the game works from the root of its installation.
    EXPECT_EQ(d->dossier, racine);
    EXPECT_EQ(d->arguments, std::vector<std::string>{"-x"});
    ASSERT_TRUE(plateforme::supprimer(chemin("jeu.exe")));
    // The manifest is still known at this point; the answer changes because the disk is looked at
    // again on each call.
    EXPECT_FALSE(l->jeuPresent());
}

TEST_F(Lanceur, LancementDansUnSousDossierAvecSeparateursDuSysteme) {
    ecrire("bin/x64/jeu.exe", "programme");
    // Manifests and states use forward slashes. The 404 below makes the run fall back on this
    // state, so the paths returned come from it.
    poserEtat(1, "bin/x64/jeu.exe", "bin/x64");
    serveur.route("/manifest.json", ReponseTest{.statut = 404});
    EXPECT_FALSE(l->verifier(false));
    auto d = l->lancement();
    ASSERT_TRUE(d);
    const std::string sep(1, plateforme::separateurChemin);
    EXPECT_TRUE(d->dossier.ends_with(sep + "bin" + sep + "x64")) << d->dossier;
    EXPECT_TRUE(d->executable.ends_with(sep + "bin" + sep + "x64" + sep + "jeu.exe")) << d->executable;
    // The whole path is searched for the other separator, so the root must not bring one in
    // either.
    EXPECT_EQ(d->executable.find(plateforme::separateurChemin == '/' ? '\\' : '/'), std::string::npos);
    EXPECT_TRUE(plateforme::existe(d->executable));
}

TEST_F(Lanceur, NettoyerAncien) {
    std::vector<std::chrono::milliseconds> pauses;
    // Records the pauses asked for and returns at once. The test can then check their number and
    // length without waiting.
    l->pauseTentatives = [&](const Contexte&, std::chrono::milliseconds d) -> Statut {
        pauses.push_back(d);
        return {};
    };
    ecrire("lanceur/KavriLauncher.exe.ancien", "ancien");
    l->nettoyerAncien();
    EXPECT_FALSE(plateforme::existe(exe + ".ancien"));
    // Absent: returns at once, without retrying.
    l->nettoyerAncien();
    EXPECT_TRUE(pauses.empty());

    // Still held by the old process (any failure but absence): twenty
    // attempts a quarter of a second apart, the file deleted once let go.
    int refusRestants = 5;
    plateforme::InjectionPannes retenu([&](const plateforme::AppelFichier& a) -> std::optional<plateforme::Panne> {
        // Refuses only the deletion of the old launcher, and only while refusals are left.
        // refusRestants is captured by reference, so the test can set it again for the second
        // part.
        if (a.operation != plateforme::Operation::suppression || a.chemin != exe + ".ancien" || refusRestants == 0)
            return std::nullopt;
        --refusRestants;
        // The kind of fault does not matter here: any error other than absence must lead to
        // another attempt.
        return plateforme::Panne::disquePlein();
    });
    ecrire("lanceur/KavriLauncher.exe.ancien", "ancien");
    l->nettoyerAncien();
    EXPECT_FALSE(plateforme::existe(exe + ".ancien"));
    // Five refusals, a pause of 250 ms after each, then the sixth attempt deletes the file.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(250)));

    // More refusals than there are attempts, so the deletion cannot succeed.
    refusRestants = 1000;
    ecrire("lanceur/KavriLauncher.exe.ancien", "ancien");
    pauses.clear();
    l->nettoyerAncien();
    EXPECT_TRUE(plateforme::existe(exe + ".ancien")) << "given up after the last attempt";
    // Twenty attempts have nineteen pauses between them: after the last one it returns without
    // waiting. The file stays and no error is raised.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(19, std::chrono::milliseconds(250)));
}
