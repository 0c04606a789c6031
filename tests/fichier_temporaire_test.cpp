/*
 * Checks when a temporary file is deleted along with the object that owns it, and when it outlives
 * that object. Each test creates the owner inside an inner block, because the destructor does the
 * deleting, and looks at the fixture's folder once the block has ended. A file that was placed,
 * moved to its final name or kept must still be there; one that was dropped, or whose rename was
 * refused, must be gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "plateforme/fichier_temporaire.hpp"
#include "support/dossier_jeu.hpp"

using namespace kavri;
using namespace kavri::plateforme;

namespace {

class FichierTemporaireTest : public essai::DossierJeu {
protected:
    // The folder's entries, by name.
    std::vector<std::string> noms() const {
        std::vector<std::string> r;
        const auto entrees = listerDossier(racine_).value();
        for (const auto& e : entrees) r.push_back(e.nom);
        // Sorted because a test cannot rely on the order in which a folder is listed.
        std::sort(r.begin(), r.end());
        return r;
    }
};

}  // namespace

TEST_F(FichierTemporaireTest, PlaceRemplaceLaCibleEtNeLaisseRien) {
    poser("cible.txt", "ancien");
    {
        auto t = FichierTemporaire::creer(racine_, ".cible.", ".tmp");
        ASSERT_TRUE(t) << t.error().texte();
        ASSERT_TRUE(t->ecrire("nouveau"));
        ASSERT_TRUE(t->placer(chemin("cible.txt")));
    }  // placed: dropping it deletes nothing
    EXPECT_EQ(lireFichier(chemin("cible.txt"), 100).value(), "nouveau");
    EXPECT_EQ(noms(), std::vector<std::string>{"cible.txt"});
}

TEST_F(FichierTemporaireTest, AbandonneIlEstSupprime) {
    // Outlives the owner, whose path is still needed after the block; this local hides the
    // fixture's function of the same name.
    std::string chemin;
    {
        auto t = FichierTemporaire::creer(racine_, "x", ".tmp");
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->ecrire("à moitié"));
        chemin = t->chemin();
        EXPECT_TRUE(existe(chemin));
        // Moved: only the last owner deletes, and only once.
        std::optional<FichierTemporaire> premier(std::move(*t));
        FichierTemporaire proprietaire(std::move(*premier));
        // Destroying a moved-from owner must leave the file alone, as proprietaire now has it in
        // charge.
        premier.reset();
        EXPECT_TRUE(existe(chemin));
    }  // dropped while still open (Windows deletes no open file)
    EXPECT_FALSE(existe(chemin));
    EXPECT_TRUE(noms().empty());
}

TEST_F(FichierTemporaireTest, RenommageRefuseLeFichierEstSupprime) {
    poser("dossier/occupe.txt", "x");  // a non-empty folder cannot be renamed over
    {
        auto t = FichierTemporaire::creer(racine_, "x", ".tmp");
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->ecrire("contenu"));
        EXPECT_FALSE(t->placer(chemin("dossier")));
        // The same owner tries again, so a refused placer must leave it usable. The error returned
        // by the supplied rename function must come back recognisable through est.
        const Erreur refus("refusé");
        EXPECT_TRUE(t->deplacer(chemin("autre"), [&](const std::string&, const std::string&) -> Statut {
                         return echec(refus);
                     }).error().est(refus));
    }
    EXPECT_EQ(noms(), std::vector<std::string>{"dossier"});
    EXPECT_FALSE(existe(chemin("autre")));
}

TEST_F(FichierTemporaireTest, GardeEtReprisEnAjout) {
    const std::string part = chemin("objet.part");
    {
        auto t = FichierTemporaire::ouvrir(part, Fichier::Mode::creerTronquer);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->ecrire("début "));
        // Without this call the end of the block would delete the file, and the append below would
        // start from nothing.
        ASSERT_TRUE(t->garder());
    }
    {
        auto t = FichierTemporaire::ouvrir(part, Fichier::Mode::ajout);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->ecrire("fin"));
        ASSERT_TRUE(t->fermer());
        EXPECT_EQ(lireFichier(part, 100).value(), "début fin");
        ASSERT_TRUE(t->deplacer(chemin("objet"), renommer));
    }
    EXPECT_EQ(lireFichier(chemin("objet"), 100).value(), "début fin");
    EXPECT_FALSE(existe(part));
    // A finished file taken in charge is deleted with its owner.
    { auto adopte = FichierTemporaire::adopter(chemin("objet")); }
    EXPECT_FALSE(existe(chemin("objet")));
}
