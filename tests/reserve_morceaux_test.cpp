// The reserve of fetched chunks, read back after an interruption.
#include <gtest/gtest.h>

#include <string>

#include "maj/morceaux/reserve_morceaux.hpp"
#include "plateforme/fichiers.hpp"
#include "support/dossier_jeu.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

using ReserveMorceauxTest = essai::DossierJeu;

// A journal record cut short by a crash is dropped, and the records written
// after it are read back too: the journal starts again on a boundary.
TEST_F(ReserveMorceauxTest, EnregistrementCoupeOublieEtSuiteRelue) {
    const std::string base = chemin("objet");
    {
        auto r = ReserveMorceaux::ouvrir(base, 10);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->ajouter(7, "sept"));
        ASSERT_TRUE(r->ajouter(2, "deux!"));
        ASSERT_TRUE(r->fermer());
    }
    auto journal = plateforme::lireFichier(ReserveMorceaux::cheminJournal(base), 1 << 20);
    ASSERT_TRUE(journal);
    const std::string coupe("\x05\x00\x00", 3);
    ASSERT_TRUE(plateforme::ecrireFichier(ReserveMorceaux::cheminJournal(base), *journal + coupe));
    {
        auto r = ReserveMorceaux::ouvrir(base, 10);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->position(7, 4), 0);
        EXPECT_EQ(r->position(2, 5), 4);
        EXPECT_FALSE(r->position(2, 4));  // another length is another chunk
        EXPECT_FALSE(r->position(5, 3));
        ASSERT_TRUE(r->ajouter(9, "neuf"));
        ASSERT_TRUE(r->fermer());
    }
    {
        auto r = ReserveMorceaux::ouvrir(base, 10);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->position(9, 4), 9);
        ASSERT_TRUE(r->fermer());
    }
    // Contents that did not reach the file: the record pointing there goes.
    ASSERT_TRUE(plateforme::ecrireFichier(ReserveMorceaux::cheminContenu(base), "septdeux!ne"));
    auto r = ReserveMorceaux::ouvrir(base, 10);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->position(7, 4), 0);
    EXPECT_EQ(r->position(2, 5), 4);
    EXPECT_FALSE(r->position(9, 4));
    ASSERT_TRUE(r->fermer());
}

}  // namespace
