#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"
#include "support/dossier_jeu.hpp"
#include "support/retouche.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

constexpr std::int64_t uneDate = 1700000000000000000;  // a whole number of 100 ns steps

Fichier entree(const std::string& c, const std::string& contenu, std::int64_t z = 0, bool u = false) {
    return Fichier{Objet{sha256Hex(contenu), static_cast<std::int64_t>(contenu.size()), z}, c, u};
}

std::vector<std::string> chemins(const std::vector<FichierPrevu>& fichiers) {
    std::vector<std::string> r;
    for (const auto& f : fichiers) r.push_back(f.C);
    return r;
}

std::string texteErreur(const Resultat<Plan>& r) { return r ? std::string("<pas d'erreur>") : r.error().texte(); }

class VerifierJeu : public essai::DossierJeu {
protected:
    Client client() {
        Client c;
        c.Racine = racine_;
        c.NomLauncher = "KavriLauncher.exe";
        c.Signal = [this](const Progression& p) { rapports.push_back(p); };
        return c;
    }
    // Writes the file and gives it a known modification time.
    void poserDate(const std::string& c, const std::string& contenu, std::int64_t ns = uneDate) {
        poser(c, contenu);
        ASSERT_TRUE(dater(chemin(c), ns)) << c;
    }
    Resultat<Plan> verifier(const std::vector<Fichier>& fichiers, Etat& etat, bool complet = false) {
        Manifeste m;
        m.Format = 1;
        m.Version = 2;
        m.Fichiers = fichiers;
        return client().Verifier(Contexte(), m, etat, complet);
    }
    std::vector<Progression> rapports;
};

}  // namespace

using VerifierPlan = VerifierJeu;

// Without a state every present file of the right size is hashed: good ones
// are recorded, the others planned, and nothing is deleted.
TEST_F(VerifierPlan, SansEtat) {
    poserDate("Data/Bon.txt", "bon");
    poserDate("Data/Autre.txt", "XXX");   // right size, other content
    poserDate("Court.txt", "co");         // wrong size
    poserDate("Inconnu.txt", "rien");     // not in the manifest
    const std::vector<Fichier> fichiers = {entree("Data/Bon.txt", "bon"), entree("Data/Autre.txt", "abc"),
                                           entree("Court.txt", "court"), entree("Absent.txt", "absent")};
    Etat etat;
    auto plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger), (std::vector<std::string>{"Data/Autre.txt", "Court.txt", "Absent.txt"}));
    EXPECT_EQ(plan->Octets, 3 + 5 + 6);
    EXPECT_TRUE(plan->ASupprimer.empty());
    ASSERT_EQ(etat.Fichiers.size(), 1u);
    const EtatFichier& r = etat.Fichiers.at("data/bon.txt");
    EXPECT_EQ(r.C, "Data/Bon.txt");
    EXPECT_EQ(r.H, sha256Hex("bon"));
    EXPECT_EQ(r.T, 3);
    EXPECT_EQ(r.Mtime, uneDate);
}

// A touched file is hashed once and its record refreshed; from then on size
// and time vouch for it, so a change that keeps both goes unseen until the
// full check, which hashes it and plans the download.
TEST_F(VerifierPlan, ConfianceParTailleEtDate) {
    const std::vector<Fichier> fichiers = {entree("A.txt", "aaaa")};
    poserDate("A.txt", "aaaa");
    Etat etat;
    ASSERT_TRUE(verifier(fichiers, etat));
    ASSERT_EQ(etat.Fichiers.at("a.txt").Mtime, uneDate);

    ASSERT_TRUE(dater(chemin("A.txt"), uneDate + 1000));
    auto plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_TRUE(plan->ATelecharger.empty());
    EXPECT_EQ(etat.Fichiers.at("a.txt").Mtime, uneDate + 1000);

    poserDate("A.txt", "bbbb", uneDate + 1000);
    plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_TRUE(plan->ATelecharger.empty()) << "trusted without reading";
    plan = verifier(fichiers, etat, true);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger), std::vector<std::string>{"A.txt"});

    // A record with another hash than the manifest's is no reason to trust.
    poserDate("A.txt", "aaaa", uneDate + 1000);
    etat.Fichiers.at("a.txt").H = sha256Hex("old!");
    plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_TRUE(plan->ATelecharger.empty());
    EXPECT_EQ(etat.Fichiers.at("a.txt").H, sha256Hex("aaaa"));
}

// A normal start hashes the large files no record vouches for ahead, on
// several workers, and each hash still goes to its own file: between files
// the records vouch for (skipped) and small ones (hashed in the loop), a
// file a new release changed, one changed on the disk with its size kept,
// and one whose record names another content than the one it holds.
TEST_F(VerifierPlan, GrosFichiersNonGarantisHachesEnAvance) {
    const std::size_t gros = 1 << 20;
    struct Cas {
        const char* c;
        std::string pose;    // what the folder holds
        std::string listee;  // the manifest's content
        bool reEnregistrer;  // dated anew after the first check: its record no longer vouches for it
        bool prevu;
    };
    const Cas cas[] = {
        {"A.dat", std::string(gros, 'a'), std::string(gros, 'a'), false, false},
        {"b.txt", "petit", "petit", true, false},
        {"C.dat", std::string(gros, 'c'), std::string(gros, 'C'), false, true},
        {"D.dat", std::string(gros, 'd'), std::string(gros, 'd'), true, false},
        {"E.dat", std::string(gros, 'e'), std::string(gros, 'e'), false, false},
        {"F.dat", std::string(gros, 'f'), std::string(gros, 'F'), true, true},
        {"G.dat", std::string(gros, 'g'), std::string(gros, 'g'), false, false},
    };
    std::vector<Fichier> avant, apres;
    for (const Cas& c : cas) {
        poserDate(c.c, c.pose);
        avant.push_back(entree(c.c, c.pose));
        apres.push_back(entree(c.c, c.listee));
    }
    Etat etat;
    ASSERT_TRUE(verifier(avant, etat));
    std::vector<std::string> attendus;
    for (const Cas& c : cas) {
        if (c.reEnregistrer) {
            ASSERT_TRUE(dater(chemin(c.c), uneDate + 1000));
        }
        if (c.prevu) attendus.push_back(c.c);
    }
    // The record of E names another content than the one it holds.
    etat.Fichiers.at("e.dat").H = sha256Hex("ancien");
    etat.Fichiers.at("e.dat").Mtime = uneDate + 1;
    auto plan = verifier(apres, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger), attendus);
    for (const Cas& c : cas)
        if (!c.prevu) {
            EXPECT_EQ(etat.Fichiers.at(minuscules(c.c)).H, sha256Hex(c.listee)) << c.c;
        }
}

// Entries sharing one content are all planned and the content counted once;
// "u" keeps a present file whatever it holds and installs a missing one.
TEST_F(VerifierPlan, ContenusPartagesEtDrapeauU) {
    poserDate("Reglages.ini", "réglages du joueur, plus longs");
    const std::vector<Fichier> fichiers = {
        entree("Un.dat", "même", 40), entree("Deux/Un.dat", "même", 40), entree("Trois.dat", "autre"),
        entree("Reglages.ini", "défaut", 0, true), entree("Manquant.ini", "défaut", 0, true)};
    Etat etat;
    auto plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger),
              (std::vector<std::string>{"Un.dat", "Deux/Un.dat", "Trois.dat", "Manquant.ini"}));
    EXPECT_EQ(plan->Octets, 40 + 5 + static_cast<std::int64_t>(std::string("défaut").size()));
    EXPECT_TRUE(etat.Fichiers.empty()) << "a kept \"u\" file is not recorded";
}

// Paths the engine owns are neither reported nor planned; a recorded path the
// manifest no longer lists is deleted under its recorded spelling; a file the
// state never recorded is left alone; reports count i over N, and a last
// one N over N once every entry is checked.
TEST_F(VerifierPlan, IgnoresSuppressionsEtRapports) {
    poserDate("Garde.txt", "garde");
    poserDate("Libre.txt", "jamais enregistré");
    Etat etat;
    etat.Fichiers["vieux/x.txt"] = {"Vieux/X.txt", sha256Hex("x"), 1, 1};
    etat.Fichiers["zz"] = {"ZZ", sha256Hex("z"), 1, 1};
    etat.Fichiers["aa"] = {"AA", sha256Hex("a"), 1, 1};
    etat.Fichiers["kavrilauncher.exe"] = {"KavriLauncher.exe", sha256Hex("l"), 1, 1};
    // Filed under another key than its path's: the path is listed, so kept.
    etat.Fichiers["Garde.txt"] = {"Garde.txt", sha256Hex("garde"), 5, uneDate};
    const std::vector<Fichier> fichiers = {entree("Garde.txt", "garde"), entree("kavrilauncher.EXE", "l"),
                                           entree("Kavri-Etat.json", "e"), entree("KAVRI-TEMP/x.part", "t"),
                                           entree("Nouveau.txt", "n")};
    auto plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger), std::vector<std::string>{"Nouveau.txt"});
    EXPECT_EQ(plan->ASupprimer, (std::vector<std::string>{"AA", "Vieux/X.txt", "ZZ"}));

    ASSERT_EQ(rapports.size(), 3u);
    for (std::size_t k = 0; k < rapports.size(); ++k) {
        EXPECT_EQ(rapports[k].Etape, "Vérification des fichiers…");
        EXPECT_EQ(rapports[k].Total, 5);
    }
    EXPECT_EQ(rapports[0].Fait, 0);
    EXPECT_EQ(rapports[0].Fichier, "Garde.txt");
    EXPECT_EQ(rapports[1].Fait, 4);
    EXPECT_EQ(rapports[1].Fichier, "Nouveau.txt");
    EXPECT_EQ(rapports[2].Fait, 5);
    EXPECT_EQ(rapports[2].Fichier, "");
}

// A path noted by an unfinished update (no record vouches for it) counts as
// recorded only when its file holds the noted content, the update's own:
// then it is deleted once the manifest no longer lists it, and kept as any
// checked file when the manifest lists it. A player's content
// the update never got to replace, a missing file, a folder, a path with a
// record of its own or a launcher's path is left alone. Every note is
// settled, so none remains.
TEST_F(VerifierPlan, FichiersNotesParUneMiseAJourInachevee) {
    const auto noter = [](Etat& e, const std::string& c, const std::string& contenu) {
        e.EnCours[minuscules(c)] = {c, sha256Hex(contenu), static_cast<std::int64_t>(contenu.size()), 0};
    };
    Etat etat;
    poserDate("Data/Place.dat", "placé");
    noter(etat, "Data/Place.dat", "placé");
    poserDate("Liste.dat", "listé");
    noter(etat, "Liste.dat", "listé");
    poserDate("Joueur.dat", "à moi");  // same size as the noted content
    noter(etat, "Joueur.dat", "à toi");
    noter(etat, "Absent.dat", "absent");
    poserDate("Dossier/dedans.txt", "x");
    noter(etat, "Dossier", "x");
    poserDate("Enregistre.dat", "vu");
    noter(etat, "Enregistre.dat", "vu");
    etat.Fichiers["enregistre.dat"] = {"Enregistre.dat", sha256Hex("autre"), 5, 1};
    poserDate("KavriLauncher.exe", "l");
    noter(etat, "KavriLauncher.exe", "l");
    poserDate("kavri-launcher.ini", "i");
    noter(etat, "kavri-launcher.ini", "i");

    const std::vector<Fichier> fichiers = {entree("Liste.dat", "listé"), entree("Enregistre.dat", "vu")};
    auto plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_TRUE(plan->ATelecharger.empty());
    EXPECT_EQ(plan->ASupprimer, std::vector<std::string>{"Data/Place.dat"});
    EXPECT_TRUE(etat.EnCours.empty());
    std::vector<std::string> cles;
    for (const auto& [cle, r] : etat.Fichiers) cles.push_back(cle);
    EXPECT_EQ(cles, (std::vector<std::string>{"data/place.dat", "enregistre.dat", "liste.dat"}));
    const EtatFichier& liste = etat.Fichiers.at("liste.dat");
    EXPECT_EQ(liste.H, sha256Hex("listé"));
    EXPECT_EQ(liste.Mtime, uneDate);
    EXPECT_EQ(etat.Fichiers.at("enregistre.dat").H, sha256Hex("vu"));  // checked by the verification itself
}

// The last report counts every entry, in both checks, when the entries
// that end the manifest are skipped too; an empty manifest reports nothing.
TEST_F(VerifierPlan, DernierRapportToutCompte) {
    poserDate("A.txt", "aaaa");
    const std::vector<Fichier> fichiers = {entree("A.txt", "aaaa"), entree("Absent.txt", "b"),
                                           entree("KavriLauncher.exe", "l"), entree("kavri-etat.json", "e")};
    for (bool complet : {false, true}) {
        SCOPED_TRACE(complet);
        rapports.clear();
        Etat etat;
        ASSERT_TRUE(verifier(fichiers, etat, complet));
        ASSERT_FALSE(rapports.empty());
        EXPECT_EQ(rapports.back().Fait, 4);
        EXPECT_EQ(rapports.back().Total, 4);
    }
    rapports.clear();
    Etat etat;
    ASSERT_TRUE(verifier({}, etat));
    EXPECT_TRUE(rapports.empty());
}

// Enough files for the lookups to be shared between threads: each result
// must reach its own entry. Neighbours differ in size, a present file with a
// wrong size or a missing one is planned in manifest order, and a folder
// where a file is listed stops the run with its own path.
TEST_F(VerifierPlan, BeaucoupDeFichiers) {
    std::vector<Fichier> fichiers;
    std::vector<std::string> prevus;
    for (int i = 0; i < 1500; ++i) {
        const std::string c = fmt("D%d/F%d.dat", i % 7, i);
        const std::size_t taille = static_cast<std::size_t>(1 + i % 97);
        const std::string contenu(taille, static_cast<char>('a' + i % 26));
        fichiers.push_back(entree(c, contenu));
        if (i % 13 == 5) {
            prevus.push_back(c);  // missing
        } else if (i % 17 == 3) {
            poserDate(c, std::string(taille + 1, contenu[0]));  // one byte too many
            prevus.push_back(c);
        } else {
            poserDate(c, contenu);
        }
    }
    Etat etat;
    auto plan = verifier(fichiers, etat);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger), prevus);
    EXPECT_EQ(etat.Fichiers.size(), fichiers.size() - prevus.size());
    EXPECT_EQ(rapports.size(), fichiers.size() + 1);

    plan = verifier(fichiers, etat);  // now trusted from the state
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger), prevus);

    // Same size and date, other content: only the full check, which hashes
    // many files at once, finds them, and it plans and reports in manifest order.
    std::vector<std::string> prevusComplet;
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        const bool present = i % 13 != 5 && i % 17 != 3;
        if (present && i % 19 == 7)
            poserDate(fichiers[i].C, std::string(static_cast<std::size_t>(fichiers[i].T), '#'));
        if (!present || i % 19 == 7) prevusComplet.push_back(fichiers[i].C);
    }
    rapports.clear();
    plan = verifier(fichiers, etat, true);
    ASSERT_TRUE(plan) << texteErreur(plan);
    EXPECT_EQ(chemins(plan->ATelecharger), prevusComplet);
    ASSERT_EQ(rapports.size(), fichiers.size() + 1);
    for (std::size_t i = 0; i < fichiers.size(); ++i) EXPECT_EQ(rapports[i].Fichier, fichiers[i].C) << i;

    for (std::size_t i : {1200u, 1300u}) {
        ASSERT_TRUE(plateforme::supprimer(chemin(fichiers[i].C)));
        ASSERT_TRUE(plateforme::creerDossiers(chemin(fichiers[i].C)));
    }
    plan = verifier(fichiers, etat);
    EXPECT_EQ(texteErreur(plan), fichiers[1200].C + " est un dossier, un fichier était attendu");
}

using VerifierErreurs = VerifierJeu;

TEST_F(VerifierErreurs, DossierIllisibleEtAnnulation) {
    poserDate("Bon.txt", "bon");
    std::filesystem::create_directories(essai::versChemin(chemin("Data/Dossier")));
    Etat etat;
    auto plan = verifier({entree("Bon.txt", "bon"), entree("Data/Dossier", "x")}, etat);
    EXPECT_EQ(texteErreur(plan), "Data/Dossier est un dossier, un fichier était attendu");

    Illisible illisible(chemin("Illisible.dat"));
    ASSERT_TRUE(illisible.pret());
    plan = verifier({entree("Illisible.dat", "")}, etat);
    EXPECT_TRUE(texteErreur(plan).starts_with("lecture de Illisible.dat : ")) << texteErreur(plan);

    Manifeste m;
    m.Fichiers = {entree("Bon.txt", "bon"), entree("Deux.txt", "deux"), entree("Trois.txt", "trois")};
    Contexte ctx;
    Client c = client();
    c.Signal = [&](const Progression& p) {
        rapports.push_back(p);
        if (p.Fait == 1) ctx.annuler();
    };
    for (bool complet : {false, true}) {
        ctx = Contexte();
        rapports.clear();
        plan = c.Verifier(ctx, m, etat, complet);
        ASSERT_FALSE(plan) << complet;
        EXPECT_TRUE(plan.error().est(ErrAnnule()));
        EXPECT_EQ(rapports.back().Fait, 1) << "stopped before the next entry";
    }
    plan = c.Verifier(ctx, m, etat, false);
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().est(ErrAnnule()));
}
