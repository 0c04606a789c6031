#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maj/client.hpp"
#include "plateforme/fichiers.hpp"
#include "support/retouche.hpp"
#include "support/dossier_jeu.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

std::string contenuDe(const std::string& chemin) {
    auto r = plateforme::lireFichier(chemin, 1 << 20);
    return r ? *r : "<absent>";
}

const std::string defauts = "réglages par défaut\r\n";
const std::string reglagesJoueur = "réglages du joueur, plus longs que les défauts\r\n";

// A game folder with its settings files and a state file written by hand, in
// a form that the launcher's own writer never produces: a file the launcher
// saved is told from one it left alone by its bytes.
class PsDefaut : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        client.Racine = racine_;
        ASSERT_TRUE(plateforme::creerDossiers(chemin("Data/Etc")));
        defaut = client.local("Data/Etc/ps-defaut.dat");
        ps = client.local("Data/Etc/ps.dat");
        etat = client.local("kavri-etat.json");
    }
    void ecrireEtatAMain(std::int64_t psDefaut) {
        std::string json = "{ \"version\" : 12, \"libelle\" : \"Printemps\"";
        if (psDefaut != 0) json += ", \"ps_defaut_applique\" : " + std::to_string(psDefaut);
        ASSERT_TRUE(plateforme::ecrireFichier(etat, json + " }\n"));
    }

    Client client;
    std::string defaut, ps, etat;
};

}  // namespace

// Successive game starts of one installation: when the defaults are copied,
// and which version the state remembers.
TEST_F(PsDefaut, CopieQuandDue) {
    struct Demarrage {
        std::int64_t version;
        bool psPresent;  // the player's settings file is there before the start
        bool copie;
        std::int64_t psDefautApres;
    };
    struct Scenario {
        const char* nom;
        bool avecDefaut;
        std::int64_t psDefaut;
        std::vector<Demarrage> demarrages;
    };
    const std::vector<Scenario> scenarios = {
        {"sans fichier par défaut", false, 0, {{30, true, false, 0}, {30, false, false, 0}}},
        {"première installation",
         true,
         0,
         {{30, true, true, 30}, {30, true, false, 30}, {31, false, true, 30}, {31, true, false, 30}}},
        {"défauts d'avant 28, version 28", true, 27, {{28, true, true, 28}, {28, true, false, 28}}},
        {"défauts d'avant 28, version 27", true, 27, {{27, true, false, 27}}},
        {"défauts d'après 28", true, 30, {{28, true, false, 30}, {40, true, false, 30}}},
        {"version 0 puis 28", true, 0, {{0, true, true, 1}, {27, true, false, 1}, {28, true, true, 28}}},
        {"version négative", true, 0, {{-4, true, true, 1}}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.nom);
        (void)plateforme::supprimer(defaut);
        if (s.avecDefaut) {
            ASSERT_TRUE(plateforme::ecrireFichier(defaut, defauts));
        }
        ecrireEtatAMain(s.psDefaut);
        std::int64_t psDefaut = s.psDefaut;
        for (std::size_t i = 0; i < s.demarrages.size(); ++i) {
            const Demarrage& d = s.demarrages[i];
            SCOPED_TRACE("démarrage " + std::to_string(i + 1) + ", version " + std::to_string(d.version));
            if (d.psPresent) {
                ASSERT_TRUE(plateforme::ecrireFichier(ps, reglagesJoueur));
            } else {
                (void)plateforme::supprimer(ps);
            }
            const std::string etatAvant = contenuDe(etat);

            ResultatPsDefaut r = client.AppliquerPsDefaut(d.version);
            EXPECT_FALSE(r.erreur) << r.erreur->texte();
            EXPECT_EQ(r.copie, d.copie);
            EXPECT_EQ(contenuDe(ps), d.copie ? defauts : d.psPresent ? reglagesJoueur : "<absent>");
            EXPECT_FALSE(plateforme::existe(ps + ".tmp"));
            Etat lu = client.LireEtat();
            EXPECT_EQ(lu.PsDefaut, d.psDefautApres);
            if (d.psDefautApres == psDefaut) {
                EXPECT_EQ(contenuDe(etat), etatAvant) << "state file written without a change";
            } else {
                EXPECT_EQ(lu.Version, 12);
                EXPECT_EQ(lu.Libelle, "Printemps");
            }
            psDefaut = d.psDefautApres;
        }
    }
}

TEST_F(PsDefaut, TemporaireRestantTronqueEtReutilise) {
    ASSERT_TRUE(plateforme::ecrireFichier(defaut, defauts));
    ASSERT_TRUE(plateforme::ecrireFichier(ps + ".tmp", reglagesJoueur + reglagesJoueur));
    ResultatPsDefaut r = client.AppliquerPsDefaut(30);
    EXPECT_FALSE(r.erreur) << r.erreur->texte();
    EXPECT_TRUE(r.copie);
    EXPECT_EQ(contenuDe(ps), defauts);
    EXPECT_FALSE(plateforme::existe(ps + ".tmp"));
}

TEST_F(PsDefaut, CopieImpossibleNeTouchePasAuxReglages) {
    // A folder where the default file should be: it exists, but cannot be copied.
    ASSERT_TRUE(plateforme::creerDossiers(defaut + "/x"));
    ASSERT_TRUE(plateforme::ecrireFichier(ps, reglagesJoueur));
    ecrireEtatAMain(0);
    const std::string etatAvant = contenuDe(etat);
    ResultatPsDefaut r = client.AppliquerPsDefaut(30);
    EXPECT_FALSE(r.copie);
    EXPECT_TRUE(r.erreur);
    EXPECT_EQ(contenuDe(ps), reglagesJoueur);
    EXPECT_FALSE(plateforme::existe(ps + ".tmp"));
    EXPECT_EQ(contenuDe(etat), etatAvant);
}

TEST_F(PsDefaut, EtatNonEnregistreApresCopie) {
    // No state yet (the defaults count as never applied), and its temporary
    // name is taken by a folder: the state cannot be saved.
    ASSERT_TRUE(plateforme::creerDossiers(etat + ".tmp/x"));
    ASSERT_TRUE(plateforme::ecrireFichier(defaut, defauts));
    ResultatPsDefaut r = client.AppliquerPsDefaut(30);
    EXPECT_TRUE(r.copie);
    EXPECT_TRUE(r.erreur);
    EXPECT_EQ(contenuDe(ps), defauts);
}

// A state file that cannot be read: what was applied is unknown, so the
// player's settings are kept and the state is not replaced by an empty one.
TEST_F(PsDefaut, EtatIllisibleNiCopieNiEnregistrement) {
    ASSERT_TRUE(plateforme::ecrireFichier(defaut, defauts));
    ASSERT_TRUE(plateforme::ecrireFichier(ps, reglagesJoueur));
    {
        Illisible illisible(etat);
        ASSERT_TRUE(illisible.pret());
        ResultatPsDefaut r = client.AppliquerPsDefaut(30);
        EXPECT_FALSE(r.copie);
        EXPECT_FALSE(r.erreur);
        EXPECT_EQ(contenuDe(ps), reglagesJoueur);
        // A missing settings file is still restored, without a save.
        ASSERT_TRUE(plateforme::supprimer(ps));
        r = client.AppliquerPsDefaut(30);
        EXPECT_TRUE(r.copie);
        EXPECT_FALSE(r.erreur);
        EXPECT_EQ(contenuDe(ps), defauts);
        EXPECT_FALSE(plateforme::existe(etat + ".tmp"));
    }
}

using PsDefautCopie = essai::DossierJeu;

TEST_F(PsDefautCopie, CreeLesDossiersDeLaCible) {
    poser("source", defauts);
    EXPECT_TRUE(copierPs(chemin("source"), chemin("a/b/cible")));
    EXPECT_EQ(contenuDe(chemin("a/b/cible")), defauts);
    EXPECT_FALSE(copierPs(chemin("absente"), chemin("autre")));
    EXPECT_FALSE(plateforme::existe(chemin("autre.tmp")));
}

TEST_F(PsDefautCopie, RemplaceUnReglageEnLectureSeule) {
    poser("source", defauts);
    poser("cible", reglagesJoueur);
    ASSERT_TRUE(plateforme::changerLectureSeule(chemin("cible"), true));
    EXPECT_TRUE(copierPs(chemin("source"), chemin("cible")));
    EXPECT_EQ(contenuDe(chemin("cible")), defauts);
    EXPECT_FALSE(plateforme::existe(chemin("cible.tmp")));
}

// A state too large to be one the launcher wrote is not read as an empty
// state and saved over: only a missing settings file would be restored.
TEST_F(PsDefaut, EtatTropGrosNiLuNiRemplace) {
    ASSERT_TRUE(plateforme::ecrireFichier(defaut, defauts));
    ASSERT_TRUE(plateforme::ecrireFichier(ps, reglagesJoueur));
    ASSERT_TRUE(plateforme::ecrireFichier(etat, "{}"));
    const auto taille = (std::uintmax_t{512} << 20) + 1;  // sparse: nothing is written
    std::filesystem::resize_file(essai::versChemin(etat), taille);
    EXPECT_FALSE(client.chargerEtat());
    ResultatPsDefaut r = client.AppliquerPsDefaut(30);
    EXPECT_FALSE(r.copie);
    EXPECT_FALSE(r.erreur);
    EXPECT_EQ(std::filesystem::file_size(essai::versChemin(etat)), taille);
    EXPECT_EQ(contenuDe(ps), reglagesJoueur);
}
