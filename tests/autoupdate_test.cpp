#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"
#include "support/depot_test.hpp"
#include "support/fichier_retenu.hpp"

using namespace kavri;
using namespace kavri::maj;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavri::test::contenuDe;
using kavri::test::ReponseTest;
using essai::versChemin;

namespace {

const std::string ancienLauncher = "ancien launcher, version 1";
const std::string nouveauLauncher(300000, 'N');  // bigger than one read buffer

// A game folder holding the running launcher, and an update server that
// serves the manifest's launcher object.
class MiseAJourLauncher : public test::DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        exe = chemin("KavriLauncher.exe");
        client.Signal = [this](const Progression& p) {
            std::lock_guard v(mu);
            etapes.push_back(p);
        };
    }

    // A manifest whose launcher is `contenu`, sent gzipped or as it is; the
    // object is published unless `publie` is false.
    Manifeste manifeste(const std::string& contenu, bool gzip, bool publie = true) {
        Fichier objet = entree("KavriLauncher.exe", contenu, gzip ? 1 : 0);
        corps = gzip ? corpsGzip(contenu, 1) : contenu;
        route = test::routeObjet(objet);
        if (publie) servir(objet, corps);
        Manifeste m;
        m.Version = 3;
        m.Launcher = static_cast<const Objet&>(objet);
        return m;
    }
    std::string part(const Manifeste& m) const { return temp(m.Launcher->H + ".part"); }
    std::vector<Progression> etapesRecues() {
        std::lock_guard v(mu);
        return etapes;
    }

    std::string exe, corps, route;
    std::mutex mu;
    std::vector<Progression> etapes;
};

}  // namespace

TEST_F(MiseAJourLauncher, SansLauncherNiHacheNiRequete) {
    // The executable does not even exist: hashing it would fail.
    auto r = client.MettreAJourLauncher(ctx, Manifeste{}, exe);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_FALSE(*r);
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_TRUE(etapesRecues().empty());
}

TEST_F(MiseAJourLauncher, DejaAJourNiRequeteNiEtape) {
    ASSERT_TRUE(plateforme::ecrireFichier(exe, ancienLauncher));
    auto r = client.MettreAJourLauncher(ctx, manifeste(ancienLauncher, true), exe);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_FALSE(*r);
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_TRUE(etapesRecues().empty());
    EXPECT_FALSE(plateforme::existe(chemin("kavri-temp")));
    EXPECT_EQ(contenuDe(exe), ancienLauncher);
}

// The new launcher takes the running one's path; the old one stays beside it
// as ".ancien", replacing one left by an earlier swap.
TEST_F(MiseAJourLauncher, RemplaceAuMemeCheminEtGardeLAncien) {
    for (bool gzip : {true, false}) {
        for (bool ancienPerime : {false, true}) {
            SCOPED_TRACE(std::string(gzip ? "gzip" : "brut") + (ancienPerime ? ", .ancien périmé" : ""));
            ASSERT_TRUE(plateforme::ecrireFichier(exe, ancienLauncher));
            (void)plateforme::supprimer(exe + ".ancien");
            if (ancienPerime) {
                ASSERT_TRUE(plateforme::ecrireFichier(exe + ".ancien", "launcher d'avant"));
            }
            {
                std::lock_guard v(mu);
                etapes.clear();
            }
            // A new content each round, so that the previous round's one is no match.
            std::string contenu = nouveauLauncher;
            contenu.push_back(gzip ? 'g' : 'b');
            contenu.push_back(ancienPerime ? 'p' : '-');
            Manifeste m = manifeste(contenu, gzip);
            const std::size_t avant = serveur.nombreRequetes(route);

            auto r = client.MettreAJourLauncher(ctx, m, exe);
            ASSERT_TRUE(r) << r.error().texte();
            EXPECT_TRUE(*r);
            EXPECT_EQ(sha256Hex(contenuDe(exe)), m.Launcher->H);
            EXPECT_EQ(contenuDe(exe + ".ancien"), ancienLauncher);
            EXPECT_FALSE(plateforme::existe(exe + ".nouveau"));
            EXPECT_FALSE(plateforme::existe(part(m)));
            EXPECT_EQ(serveur.nombreRequetes(route), avant + 1);
            // The new file can be run.
            auto droits = fs::status(versChemin(exe)).permissions();
            EXPECT_NE(droits & fs::perms::owner_exec, fs::perms::none);
            EXPECT_NE(droits & fs::perms::owner_write, fs::perms::none);
            // One record, and none from the transfer.
            auto recues = etapesRecues();
            ASSERT_EQ(recues.size(), 1u);
            EXPECT_EQ(recues[0].Etape, "Mise à jour du launcher…");
            EXPECT_EQ(recues[0].Fait, 0);
            EXPECT_EQ(recues[0].Total, 0);
            EXPECT_EQ(recues[0].Fichier, "");
        }
    }
}

TEST_F(MiseAJourLauncher, PartCompletPrisSansRequete) {
    ASSERT_TRUE(plateforme::ecrireFichier(exe, ancienLauncher));
    Manifeste m = manifeste(nouveauLauncher, true, false);
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    ASSERT_TRUE(plateforme::ecrireFichier(part(m), corps));

    auto r = client.MettreAJourLauncher(ctx, m, exe);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_TRUE(*r);
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_EQ(contenuDe(exe), nouveauLauncher);
    EXPECT_EQ(contenuDe(exe + ".ancien"), ancienLauncher);
    EXPECT_FALSE(plateforme::existe(part(m)));
}

// Every failure before the swap leaves the old launcher where it was, and no
// ".nouveau"; the received file is kept only when the transfer was cut.
TEST_F(MiseAJourLauncher, EchecLaisseLAncienEnPlace) {
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        std::string erreur;  // a part of the error's text
        bool partGarde;
        bool requete;
    };
    const std::int64_t taille = static_cast<std::int64_t>(nouveauLauncher.size());
    const std::vector<Cas> cas = {
        {"exécutable illisible", [this] { (void)plateforme::supprimer(exe); }, "", false, false},
        {"réponse 404", [this] { serveur.route(route, ReponseTest{.statut = 404}); },
         "réponse HTTP 404", false, true},
        {"corps coupé",
         [this] {
             // No length announced: the body ends cleanly, short.
             serveur.route(route, ReponseTest{.corps = nouveauLauncher.substr(0, 1000), .sansLongueur = true});
         },
         "téléchargement incomplet (1000/" + std::to_string(taille) + " octets)", true, true},
        {"contenu faux",
         [this] {
             serveur.route(route, ReponseTest{.corps = std::string(nouveauLauncher.size(), 'X')});
         },
         "fichier reçu corrompu (hash différent), il sera retéléchargé", false, true},
        // A folder in the way of the old launcher's new name: the first rename fails.
        {"renommage impossible",
         [this] {
             ASSERT_TRUE(plateforme::creerDossiers(exe + ".ancien/occupé"));
         },
         "", false, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(plateforme::supprimerTout(racine));
        ASSERT_TRUE(plateforme::creerDossiers(racine));
        ASSERT_TRUE(plateforme::ecrireFichier(exe, ancienLauncher));
        Manifeste m = manifeste(nouveauLauncher, false);
        c.preparer();
        const std::size_t avant = serveur.requetes().size();

        auto r = client.MettreAJourLauncher(ctx, m, exe);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().texte().find(c.erreur), std::string::npos) << r.error().texte();
        if (plateforme::existe(exe)) {
            EXPECT_EQ(contenuDe(exe), ancienLauncher);
        }
        EXPECT_FALSE(plateforme::existe(exe + ".nouveau"));
        EXPECT_EQ(plateforme::existe(part(m)), c.partGarde);
        EXPECT_EQ(serveur.requetes().size() - avant, c.requete ? 1u : 0u);
    }
}

// When the new launcher cannot take the running one's name, the old one is
// put back, so that the launcher on disk is again the one that ran.
TEST_F(MiseAJourLauncher, SecondRenommageEchoueRemetLAncien) {
    const std::string nouveau = exe + ".nouveau";
    ASSERT_TRUE(plateforme::ecrireFichier(exe, ancienLauncher));
    ASSERT_TRUE(plateforme::ecrireFichier(nouveau, nouveauLauncher));
    const Erreur refus("nom occupé");
    std::vector<std::string> renommages;
    auto renommer = [&](const std::string& source, const std::string& cible) -> Statut {
        renommages.push_back(source + " -> " + cible);
        if (source == nouveau) return echec(refus);
        return plateforme::renommer(source, cible);
    };

    auto r = echangerLauncher(exe, nouveau, renommer);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().est(refus));
    EXPECT_EQ(renommages, (std::vector<std::string>{exe + " -> " + exe + ".ancien", nouveau + " -> " + exe,
                                                    exe + ".ancien -> " + exe}));
    EXPECT_EQ(contenuDe(exe), ancienLauncher);
    EXPECT_FALSE(plateforme::existe(exe + ".ancien"));
    EXPECT_EQ(contenuDe(nouveau), nouveauLauncher);
}

// The same through the whole update on Windows, where a program holding the
// new file open makes its rename fail for real.
TEST_F(MiseAJourLauncher, NouveauRetenuRemetLAncien) {
    ASSERT_TRUE(plateforme::ecrireFichier(exe, ancienLauncher));
    Manifeste m = manifeste(nouveauLauncher, true);
    FichierRetenu retenu(exe + ".nouveau");
    if (!retenu.tenu()) GTEST_SKIP() << "no file lock that refuses a rename on this system";

    auto r = client.MettreAJourLauncher(ctx, m, exe);
    ASSERT_FALSE(r);
    // The error is that of the second rename: the first one went through.
    EXPECT_TRUE(r.error().texte().starts_with("renommage de " + exe + ".nouveau en ")) << r.error().texte();
    EXPECT_EQ(contenuDe(exe), ancienLauncher);
    EXPECT_FALSE(plateforme::existe(exe + ".ancien"));
    EXPECT_EQ(contenuDe(exe + ".nouveau"), nouveauLauncher);
}

// The launcher replaces its own executable while it runs (Windows lets a
// running executable be renamed, never overwritten): the process goes on to
// its normal end, and the new file starts from the same path.
TEST_F(MiseAJourLauncher, RemplaceLExecutableQuiTourne) {
    const std::string nomProgramme = KAVRI_PROGRAMME_ATTENTE;
    auto courant = plateforme::cheminExecutable();
    ASSERT_TRUE(courant) << courant.error().texte();
    const std::string ancien =
        contenuDe(essai::depuisChemin(versChemin(*courant).parent_path() / versChemin(nomProgramme)));
    ASSERT_NE(ancien, "<absent>");
    exe = chemin(nomProgramme.ends_with(".exe") ? "KavriLauncher.exe" : "KavriLauncher");
    ASSERT_TRUE(plateforme::ecrireFichier(exe, ancien));
    ASSERT_TRUE(plateforme::changerMode(exe, 0755));
    // The new launcher: the same program with bytes appended, so that it runs too.
    const std::string nouveau = ancien + "nouveau launcher";
    Manifeste m = manifeste(nouveau, true);

    plateforme::OptionsProcessus options;
    options.executable = exe;
    options.arguments = {"fin"};  // it runs until this file appears in its working folder
    options.dossier = racine;
    // Whatever happens below, the child is told to end.
    struct Fin {
        std::string f;
        ~Fin() { (void)plateforme::ecrireFichier(f, ""); }
    } fin{chemin("fin")};
    auto enCours = plateforme::Processus::lancer(options);
    ASSERT_TRUE(enCours) << enCours.error().texte();

    auto r = client.MettreAJourLauncher(ctx, m, exe);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_TRUE(*r);
    EXPECT_EQ(contenuDe(exe), nouveau);
    EXPECT_EQ(contenuDe(exe + ".ancien"), ancien);
    auto fini = enCours->attendre(0ms);
    ASSERT_TRUE(fini) << fini.error().texte();
    EXPECT_FALSE(*fini) << "ended with " << **fini << " before it was told to";

    ASSERT_TRUE(plateforme::ecrireFichier(chemin("fin"), ""));
    fini = enCours->attendre(30s);
    ASSERT_TRUE(fini) << fini.error().texte();
    EXPECT_EQ(*fini, std::optional<std::uint32_t>(0));

    auto relance = plateforme::Processus::lancer(options);
    ASSERT_TRUE(relance) << relance.error().texte();
    fini = relance->attendre(30s);
    ASSERT_TRUE(fini) << fini.error().texte();
    EXPECT_EQ(*fini, std::optional<std::uint32_t>(0));
}
