#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"
#include "support/depot_test.hpp"
#include "support/serveur_test.hpp"
#include "support/systeme.hpp"
#include "support/evenement.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;
using namespace std::chrono_literals;

namespace {

using Horloge = std::chrono::steady_clock;

const std::string etape = "Téléchargement de la mise à jour…";
const std::string corrompu = "fichier reçu corrompu (hash différent), il sera retéléchargé";

Manifeste manifeste(std::int64_t version = 12) {
    Manifeste m;
    m.Format = 1;
    m.Version = version;
    m.Libelle = "Saison 3";
    m.Lancer = Lancement{"Jeu.exe", {"-fenetre"}, ""};
    return m;
}

// An installed state at version 11 with the record of one file.
Etat etatInstalle() {
    Etat e;
    e.Version = 11;
    e.Libelle = "Saison 2";
    return e;
}

class Appliquer : public DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        client.Paralle = 8;
        client.Signal = [this](const Progression& p) {
            std::lock_guard v(muSignaux);
            signaux.push_back(p);
        };
    }
    std::vector<Progression> signauxRecus() {
        std::lock_guard v(muSignaux);
        return signaux;
    }
    Statut appliquer(Etat& etat, const Plan& plan, const Manifeste& m = manifeste()) {
        return client.Appliquer(ctx, m, etat, plan);
    }
    // The record under `c` agrees with the file on disk.
    void verifierEnregistre(const Etat& etat, const Fichier& f) {
        SCOPED_TRACE(f.C);
        auto it = etat.Fichiers.find(minuscules(f.C));
        ASSERT_NE(it, etat.Fichiers.end());
        EXPECT_EQ(it->second.C, f.C);
        EXPECT_EQ(it->second.H, f.H);
        EXPECT_EQ(it->second.T, f.T);
        EXPECT_EQ(it->second.Mtime, mtimeSysteme(chemin(f.C)));
    }
    // The saved state holds what the run left in memory.
    void verifierSauve(const Etat& etat) {
        Etat sauve = client.LireEtat();
        EXPECT_EQ(sauve.Version, etat.Version);
        EXPECT_EQ(sauve.Libelle, etat.Libelle);
        ASSERT_EQ(sauve.Fichiers.size(), etat.Fichiers.size());
        for (const auto& [cle, e] : etat.Fichiers) {
            auto it = sauve.Fichiers.find(cle);
            ASSERT_NE(it, sauve.Fichiers.end()) << cle;
            EXPECT_EQ(it->second.C, e.C);
            EXPECT_EQ(it->second.H, e.H);
            EXPECT_EQ(it->second.T, e.T);
            EXPECT_EQ(it->second.Mtime, e.Mtime);
        }
    }
    bool tempPresent() const { return plateforme::existe(chemin("kavri-temp")); }

    std::mutex muSignaux;
    std::vector<Progression> signaux;
};

}  // namespace

using AppliquerPlan = Appliquer;

TEST_F(AppliquerPlan, PlanVideEcritLaVersion) {
    Etat etat = etatInstalle();
    ASSERT_TRUE(appliquer(etat, Plan{}));
    EXPECT_EQ(etat.Version, 12);
    EXPECT_EQ(etat.Libelle, "Saison 3");
    ASSERT_TRUE(etat.Lancer);
    EXPECT_EQ(etat.Lancer->Exe, "Jeu.exe");
    EXPECT_EQ(etat.Lancer->Arguments, std::vector<std::string>{"-fenetre"});
    verifierSauve(etat);
    EXPECT_FALSE(tempPresent());
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_TRUE(signauxRecus().empty());
}

// A whole installation: raw and gzip objects (one of several members), an
// object shared by three files (one transfer, two copies), an empty file, a
// read-only file to replace, and the three kinds of deletion.
TEST_F(AppliquerPlan, InstallationComplete) {
    const std::string partage = contenuTest(300000, 2);
    Plan plan = planifier({
        publier("Jeu.exe", contenuTest(500000, 1)),
        publier("Data/Carte.dat", contenuTest(800000, 3), 1),
        publier("Data/Sons/a.ogg", partage, 3),
        publier("Data/Vide.txt", ""),
        entree("Data/Sons/b.ogg", partage, 3),
        publier("Lisez-moi.txt", "nouveau texte"),
        entree("Copie/Sons/c.ogg", partage, 3),
    });
    ecrire("Lisez-moi.txt", "ancien texte");
    ASSERT_TRUE(plateforme::changerLectureSeule(chemin("Lisez-moi.txt"), true));
    ecrire("Ancien.dll", "obsolète");
    // Windows refuses to delete a read-only file as it stands.
    ASSERT_TRUE(plateforme::changerLectureSeule(chemin("Ancien.dll"), true));
    // A recorded path that leads out of the game folder: its record goes, the file stays.
    const std::string dehors = "../dehors-" + std::to_string(std::hash<std::string>{}(racine)) + ".txt";
    ecrire(dehors, "à garder");
    plan.ASupprimer = {dehors, "Ancien.dll", "Disparu.txt"};
    Etat etat = etatInstalle();
    for (const auto& c : plan.ASupprimer) etat.Fichiers[minuscules(c)] = EtatFichier{c, std::string(64, '0'), 1, 1};

    Statut s = appliquer(etat, plan);
    EXPECT_EQ(contenuDe(chemin(dehors)), "à garder");
    (void)plateforme::supprimer(chemin(dehors));
    ASSERT_TRUE(s) << s.error().texte();

    for (const Fichier& f : plan.ATelecharger) {
        EXPECT_EQ(sha256Hex(contenuDe(chemin(f.C))), f.H) << f.C;
        verifierEnregistre(etat, f);
        EXPECT_LE(requetesObjet(f), 1u) << f.C;
    }
    EXPECT_EQ(requetesObjet(plan.ATelecharger[2]), 1u);  // the shared object, once
    EXPECT_EQ(requetesObjet(plan.ATelecharger[3]), 0u);  // the empty file needs no request
    EXPECT_EQ(etat.Fichiers.size(), plan.ATelecharger.size());
    EXPECT_EQ(etat.Version, 12);
    verifierSauve(etat);
    EXPECT_FALSE(plateforme::existe(chemin("Ancien.dll")));
    EXPECT_FALSE(tempPresent());
    EXPECT_EQ(lectureSeuleSysteme(chemin("Lisez-moi.txt")), 0);

    // Each object counted once in the total; the counter ends on it.
    const std::int64_t total = plan.ATelecharger[0].T + plan.ATelecharger[1].Z + plan.ATelecharger[2].Z +
                               plan.ATelecharger[5].T;
    auto sig = signauxRecus();
    ASSERT_FALSE(sig.empty());
    std::int64_t max = 0;
    for (const auto& p : sig) {
        EXPECT_EQ(p.Etape, etape);
        EXPECT_EQ(p.Total, total);
        max = std::max(max, p.Fait);
    }
    EXPECT_EQ(max, total);
    // Copies report nothing: every record names the file that was downloaded.
    for (const auto& p : sig) EXPECT_TRUE(p.Fichier != "Data/Sons/b.ogg" && p.Fichier != "Copie/Sons/c.ogg");
}

// Many small objects through eight workers: each fetched once, never more
// than eight at a time, and the counter adds up. (Also a target for TSan.)
TEST_F(AppliquerPlan, OuvriersEnParallele) {
    std::atomic<int> enCours{0}, maximum{0};
    std::vector<Fichier> fichiers;
    std::int64_t total = 0;
    for (int i = 0; i < 120; ++i) {
        std::string contenu = contenuTest(static_cast<std::size_t>(1000 + i * 37), static_cast<unsigned>(i + 10));
        Fichier f = entree("f/" + std::to_string(i) + ".bin", contenu, i % 2);
        std::string corps = i % 2 ? corpsGzip(contenu, 1) : contenu;
        serveur.route(routeObjet(f), [&, corps](const RequeteRecue&) {
            int n = ++enCours;
            int m = maximum.load();
            while (n > m && !maximum.compare_exchange_weak(m, n)) {
            }
            std::this_thread::sleep_for(2ms);
            --enCours;
            return ReponseTest{.corps = corps};
        });
        total += f.TailleTelechargee();
        fichiers.push_back(f);
    }
    const Plan plan = planifier(fichiers);
    Etat etat;
    Statut s = appliquer(etat, plan);
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(etat.Fichiers.size(), 120u);
    for (const Fichier& f : plan.ATelecharger) EXPECT_EQ(requetesObjet(f), 1u) << f.C;
    EXPECT_LE(maximum.load(), 8);
    EXPECT_GE(maximum.load(), 2);
    std::int64_t max = 0;
    for (const auto& p : signauxRecus()) max = std::max(max, p.Fait);
    EXPECT_EQ(max, total);
}

// Two workers whose reports arrive out of order: the one that counted first
// reports last. The run's last report still shows the counts met.
TEST_F(AppliquerPlan, DerniereProgressionComplete) {
    const std::string contenuA = contenuTest(1000, 3), contenuB = contenuTest(1500, 4);
    const Fichier a = entree("a.bin", contenuA, 0), b = entree("b.bin", contenuB, 0);
    std::mutex mu;
    std::condition_variable cv;
    bool aCompte = false, bRapporte = false;
    auto attendre = [&](bool& drapeau) {
        std::unique_lock v(mu);
        return cv.wait_for(v, 10s, [&] { return drapeau; });
    };
    auto lever = [&](bool& drapeau) {
        std::lock_guard v(mu);
        drapeau = true;
        cv.notify_all();
    };
    serveur.route(routeObjet(a), ReponseTest{.corps = contenuA});
    // b's object is sent only once a's bytes are counted and its report is on its way.
    serveur.route(routeObjet(b), [&](const RequeteRecue&) {
        attendre(aCompte);
        return ReponseTest{.corps = contenuB};
    });
    client.Signal = [&](const Progression& p) {
        if (p.Type != TypeEtape::telechargementMiseAJour) return;
        if (p.Fichier == "a.bin" && p.Fait > 0 && !aCompte) {
            lever(aCompte);
            attendre(bRapporte);
        }
        {
            std::lock_guard v(muSignaux);
            signaux.push_back(p);
        }
        if (p.Fichier == "b.bin" && p.Fait == p.Total) lever(bRapporte);
    };
    client.Paralle = 2;
    Etat etat;
    Statut s = appliquer(etat, planifier({a, b}));
    ASSERT_TRUE(s) << s.error().texte();
    const auto recus = signauxRecus();
    ASSERT_FALSE(recus.empty());
    EXPECT_EQ(recus.back().Fait, 2500);
    EXPECT_EQ(recus.back().Total, 2500);
}

using AppliquerEchec = Appliquer;

// A server that sends other content every time: four attempts after pauses
// of 0, 1, 4 and 9 units, the ".part" deleted after each, the counter taken
// back before each new attempt, and the lead path in front of the error.
TEST_F(AppliquerEchec, HashDifferentAChaqueTentative) {
    client.UnitePauseTentatives = 25ms;
    const Fichier f = entree("Data/Carte.dat", contenuTest(50000));
    const std::string faux = contenuTest(50000, 99);
    servirPar(f, [&](const RequeteRecue&, int) { return ReponseTest{.corps = faux}; });
    Plan plan = planifier({f});
    Etat etat = etatInstalle();

    Statut s = appliquer(etat, plan);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().texte(), "Data/Carte.dat : " + corrompu);

    auto a = arriveesNotees();
    ASSERT_EQ(a.size(), 4u);
    for (std::size_t n = 1; n < a.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(a[n].range, "");  // the ".part" was deleted: every attempt starts from zero
        EXPECT_GE(a[n].moment - a[n - 1].moment, client.UnitePauseTentatives * static_cast<int>(n * n));
    }
    EXPECT_GT(a[3].moment - a[2].moment, a[2].moment - a[1].moment);
    EXPECT_GT(a[2].moment - a[1].moment, a[1].moment - a[0].moment);

    // 0, up to 50000, back to 0, … four times; the first record is the 0.
    auto sig = signauxRecus();
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(sig.front().Fait, 0);
    int remontees = 0, retours = 0;
    for (std::size_t i = 1; i < sig.size(); ++i) {
        EXPECT_EQ(sig[i].Fichier, "Data/Carte.dat");
        if (sig[i].Fait == 50000) ++remontees;
        if (sig[i].Fait == 0 && sig[i - 1].Fait == 50000) ++retours;
    }
    EXPECT_EQ(remontees, 4);
    EXPECT_EQ(retours, 3);

    EXPECT_FALSE(plateforme::existe(temp(f.H + ".part")));
    EXPECT_FALSE(plateforme::existe(temp(f.H + ".ok")));
    EXPECT_EQ(etat.Version, 11);
    verifierSauve(etat);
    EXPECT_TRUE(tempPresent());
}

// Each failure ends in its message; the files placed before it stay recorded
// and the state is saved, with the old version.
TEST_F(AppliquerEchec, MessagesEtEtatSauve) {
    client.Paralle = 1;  // one worker: the first file is placed before the second fails
    client.UnitePauseTentatives = 1ms;
    struct Cas {
        const char* nom;
        std::function<void(const Fichier&)> preparer;
        std::string debutErreur;  // after "Data/b.bin : "
        bool partGarde;
    };
    const std::string contenu = contenuTest(40000, 5);
    const Cas cas[] = {
        {"le serveur envoie plus que prévu",
         [&](const Fichier& f) { servir(f, contenu + "en trop"); }, "le serveur envoie plus de données que prévu",
         false},
        {"corps court à chaque tentative",
         [&](const Fichier& f) { serveur.route(routeObjet(f), ReponseTest{.corps = contenu.substr(0, 100), .plages = false, .sansLongueur = true}); },
         "téléchargement incomplet (100/40000 octets)", true},
        {"statut d'erreur", [&](const Fichier& f) { serveur.route(routeObjet(f), ReponseTest{.statut = 500}); },
         "fichiers/", false},
        {"gzip illisible", [&](const Fichier& f) { servir(f, std::string(static_cast<std::size_t>(f.Z), 'x')); },
         "archive corrompue : ", false},
        {"un dossier à la place du fichier",
         [&](const Fichier& f) {
             servir(f, contenu);
             ecrire("Data/b.bin/dedans.txt", "garde");
         },
         "impossible de remplacer le fichier (le jeu est-il ouvert ?) : ", false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        (void)plateforme::supprimerTout(racine);
        ASSERT_TRUE(plateforme::creerDossiers(racine));
        Fichier premier = publier("Data/a.bin", contenuTest(1000, 6));
        Fichier f = std::string_view(c.nom) == "gzip illisible" ? entree("Data/b.bin", contenu, 1)
                                                                 : entree("Data/b.bin", contenu);
        c.preparer(f);
        Plan plan = planifier({premier, f});
        plan.ASupprimer = {"Ancien.dll"};
        ecrire("Ancien.dll", "x");
        Etat etat = etatInstalle();
        etat.Fichiers["ancien.dll"] = EtatFichier{"Ancien.dll", std::string(64, '0'), 1, 1};

        Statut s = appliquer(etat, plan);
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().texte().starts_with("Data/b.bin : " + c.debutErreur)) << s.error().texte();
        EXPECT_EQ(etat.Version, 11);
        verifierEnregistre(etat, premier);
        EXPECT_EQ(etat.Fichiers.count("data/b.bin"), 0u);
        verifierSauve(etat);
        // No deletion after a failed download.
        EXPECT_EQ(contenuDe(chemin("Ancien.dll")), "x");
        EXPECT_EQ(etat.Fichiers.count("ancien.dll"), 1u);
        EXPECT_EQ(plateforme::existe(temp(f.H + ".part")), c.partGarde);
        EXPECT_FALSE(plateforme::existe(temp(f.H + ".ok")));
    }
}

// The first error cancels the run: no later group is started.
TEST_F(AppliquerEchec, PremiereErreurArreteLaDistribution) {
    client.Paralle = 1;
    client.UnitePauseTentatives = 1ms;
    const Fichier absent = entree("absent.bin", "abc");
    Plan plan = planifier({absent, publier("a.bin", "a"), publier("b.bin", "b")});
    Etat etat;
    Statut s = appliquer(etat, plan);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().texte(), "absent.bin : " + absent.CheminObjet() + " : réponse HTTP 404");
    EXPECT_EQ(requetesObjet(absent), 4u);
    EXPECT_EQ(requetesObjet(plan.ATelecharger[1]), 0u);
    EXPECT_EQ(requetesObjet(plan.ATelecharger[2]), 0u);
    EXPECT_TRUE(etat.Fichiers.empty());
}

TEST_F(AppliquerEchec, DossierTemporaireQuiEstUnFichier) {
    ecrire("kavri-temp", "un fichier");
    Plan plan = planifier({publier("a.bin", "abc")});
    plan.ASupprimer = {"b.bin"};
    ecrire("b.bin", "reste");
    Etat etat = etatInstalle();
    Statut s = appliquer(etat, plan);
    ASSERT_FALSE(s);
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_FALSE(plateforme::existe(chemin("kavri-etat.json")));
    EXPECT_EQ(contenuDe(chemin("kavri-temp")), "un fichier");
    EXPECT_EQ(contenuDe(chemin("b.bin")), "reste");
    EXPECT_EQ(etat.Version, 11);
}

TEST_F(AppliquerEchec, SuppressionImpossible) {
    ecrire("Occupe/dedans.txt", "x");  // a folder with content cannot be deleted as a file
    Plan plan;
    plan.ASupprimer = {"A.txt", "Occupe", "Z.txt"};
    ecrire("A.txt", "a");
    ecrire("Z.txt", "z");
    Etat etat = etatInstalle();
    for (const auto& c : plan.ASupprimer) etat.Fichiers[minuscules(c)] = EtatFichier{c, std::string(64, '0'), 1, 1};
    Statut s = appliquer(etat, plan);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().texte().starts_with("suppression de Occupe : ")) << s.error().texte();
    EXPECT_TRUE(s.error().texte().ends_with(" (le jeu est-il ouvert ?)")) << s.error().texte();
    EXPECT_FALSE(plateforme::existe(chemin("A.txt")));
    EXPECT_EQ(contenuDe(chemin("Z.txt")), "z");  // later deletions are not attempted
    EXPECT_EQ(etat.Fichiers.count("a.txt"), 0u);
    EXPECT_EQ(etat.Fichiers.count("occupe"), 1u);
    EXPECT_EQ(etat.Version, 11);
    verifierSauve(etat);
}

// Writes that fail (here: a device that is always full) end the object's
// attempts with the system's error.
TEST_F(AppliquerEchec, DisquePlein) {
    const std::string plein = peripheriquePlein();
    if (plein.empty()) GTEST_SKIP() << "pas de périphérique plein sur ce système";
    const Fichier f = publier("a.bin", contenuTest(10000));
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    std::error_code ec;
    std::filesystem::create_symlink(essai::versChemin(plein), essai::versChemin(temp(f.H + ".part")), ec);
    if (ec) GTEST_SKIP() << "lien symbolique impossible : " << ec.message();
    client.UnitePauseTentatives = 1ms;
    Plan plan = planifier({f});
    Etat etat;
    Statut s = appliquer(etat, plan);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().texte().starts_with("a.bin : ")) << s.error().texte();
    EXPECT_TRUE(s.error().texte().ends_with(" : plus de place sur le disque")) << s.error().texte();
    EXPECT_EQ(requetesObjet(f), 4u);
    EXPECT_FALSE(plateforme::existe(chemin("a.bin")));
}

using AppliquerAnnulation = Appliquer;

// Cancelled by the caller during a stalled transfer, then during a pause
// between attempts: the run returns at once, saves the state, keeps the
// temporary folder, and the caller's context tells the cancellation.
TEST_F(AppliquerAnnulation, PendantUnTransfertOuUnePause) {
    const std::string contenu = contenuTest(100000);
    const Fichier bloque = entree("bloque.bin", contenu);
    serveur.route(routeObjet(bloque), ReponseTest{.corps = contenu, .bloquerApres = 5000});
    const Fichier refuse = entree("refuse.bin", "abc");
    serveur.route(routeObjet(refuse), ReponseTest{.statut = 503});
    client.UnitePauseTentatives = 30s;
    for (const Fichier& f : {bloque, refuse}) {
        SCOPED_TRACE(f.C);
        ctx = Contexte();
        (void)plateforme::supprimer(chemin("kavri-etat.json"));
        Plan plan = planifier({publier("ok.bin", "placé"), f});
        client.Paralle = 1;
        Etat etat = etatInstalle();
        // Cancelled once the transfer stalls with its first bytes on disk,
        // or once the refused file's first attempt is made.
        std::jthread annulation([this, &f, &bloque] {
            EXPECT_TRUE(attendreQue([&] {
                if (f.C != bloque.C) return requetesObjet(f) > 0;
                auto info = plateforme::infoFichier(temp(bloque.H + ".part"));
                return info && info->taille >= 5000;
            }));
            ctx.annuler();
        });
        auto debut = Horloge::now();
        Statut s = appliquer(etat, plan);
        EXPECT_LT(Horloge::now() - debut, 3s);
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().est(ErrAnnule())) << s.error().texte();
        EXPECT_EQ(etat.Version, 11);
        verifierEnregistre(etat, plan.ATelecharger[0]);
        verifierSauve(etat);
        EXPECT_TRUE(tempPresent());
    }
    EXPECT_EQ(contenuDe(temp(bloque.H + ".part")), contenu.substr(0, 5000));  // kept for the next run
}


using AppliquerInterrompu = Appliquer;

// A run killed before its final save, then given up for a later version that
// no longer lists its new files: the next run deletes what the killed run
// placed, also over a file it found there unrecorded, and leaves a player's
// file that it never got to write. The kill: the last object fails, and the
// state file is put back as it was on disk when that object was asked for,
// so that the failure's own save never happened.
TEST_F(AppliquerInterrompu, FichiersDUneVersionJamaisFinie) {
    client.Paralle = 1;  // plan order: the last object is asked for once the others are placed
    client.UnitePauseTentatives = 1ms;
    const auto mettreAJour = [&](const Manifeste& m) -> Statut {
        Etat etat = client.LireEtat();
        auto plan = client.Verifier(ctx, m, etat, false);
        if (!plan) return echec(plan.error());
        return client.Appliquer(ctx, m, etat, *plan);
    };
    Manifeste v1 = manifeste(1);
    v1.Fichiers = {publier("Data/Commun.dat", "version 1")};
    ASSERT_TRUE(mettreAJour(v1));

    ecrire("Ecrase.txt", "trouvé là, jamais enregistré");
    ecrire("Joueur.txt", "le fichier du joueur");
    const Fichier jamaisRecu = entree("Joueur.txt", "jamais reçu");
    Manifeste v2 = manifeste(2);
    v2.Fichiers = {publier("Data/Commun.dat", "version 2"), publier("Data/Nouveau.dat", "nouveau en 2"),
                   publier("Ecrase.txt", "écrit par la version 2"), publier("Son/Nouveau.ogg", contenuTest(5000)),
                   jamaisRecu};
    std::mutex muDisque;
    std::optional<std::string> etatSurDisque;
    serveur.route(routeObjet(jamaisRecu), [&](const RequeteRecue&) {
        std::lock_guard v(muDisque);
        if (!etatSurDisque) etatSurDisque = contenuDe(chemin("kavri-etat.json"));
        return ReponseTest{.statut = 500};
    });
    ASSERT_FALSE(mettreAJour(v2));
    {
        std::lock_guard v(muDisque);
        ASSERT_TRUE(etatSurDisque);
        ASSERT_TRUE(plateforme::ecrireFichier(chemin("kavri-etat.json"), *etatSurDisque));
    }
    for (const char* c : {"Data/Nouveau.dat", "Son/Nouveau.ogg"}) ASSERT_TRUE(plateforme::existe(chemin(c))) << c;
    EXPECT_EQ(client.LireEtat().Version, 1);

    Manifeste v4 = manifeste(4);
    v4.Fichiers = {publier("Data/Commun.dat", "version 4")};
    ASSERT_TRUE(mettreAJour(v4));
    for (const char* c : {"Data/Nouveau.dat", "Son/Nouveau.ogg", "Ecrase.txt"})
        EXPECT_FALSE(plateforme::existe(chemin(c))) << c;
    EXPECT_EQ(contenuDe(chemin("Joueur.txt")), "le fichier du joueur");
    EXPECT_EQ(contenuDe(chemin("Data/Commun.dat")), "version 4");
    const Etat fin = client.LireEtat();
    EXPECT_EQ(fin.Version, 4);
    std::vector<std::string> cles;
    for (const auto& [cle, r] : fin.Fichiers) cles.push_back(cle);
    EXPECT_EQ(cles, std::vector<std::string>{"data/commun.dat"});
    EXPECT_TRUE(fin.EnCours.empty());
}
