// The reserve of fetched chunks, read back after an interruption.
#include <gtest/gtest.h>

#include <string>

#include "commun/petit_boutiste.hpp"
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
    auto journal = plateforme::lireFichier(ReserveMorceaux::cheminRegistre(base), 1 << 20);
    ASSERT_TRUE(journal);
    const std::string coupe("\x05\x00\x00", 3);
    ASSERT_TRUE(plateforme::ecrireFichier(ReserveMorceaux::cheminRegistre(base), *journal + coupe));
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

Morceau attendu(std::string_view contenu) {
    return Morceau{static_cast<std::uint32_t>(contenu.size()), 0,
                   idMorceau({reinterpret_cast<const std::uint8_t*>(contenu.data()), contenu.size()})};
}

// A chunk whose bytes changed on the disk since it was staged is found out
// and forgotten alone; the others stay.
TEST_F(ReserveMorceauxTest, MorceauAltereSurLeDisqueOublieSeul) {
    const std::string base = chemin("objet");
    {
        auto r = ReserveMorceaux::ouvrir(base, 3);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->ajouter(0, "zéro"));
        ASSERT_TRUE(r->ajouter(1, "un"));
        ASSERT_TRUE(r->ajouter(2, "deux"));
        ASSERT_TRUE(r->fermer());
    }
    std::string contenu = plateforme::lireFichier(ReserveMorceaux::cheminContenu(base), 1 << 20).value();
    contenu[6] ^= 1;  // in "un"
    ASSERT_TRUE(plateforme::ecrireFichier(ReserveMorceaux::cheminContenu(base), contenu));
    auto r = ReserveMorceaux::ouvrir(base, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verifier(0, attendu("zéro")), true);
    EXPECT_EQ(r->verifier(1, attendu("un")), false);
    EXPECT_FALSE(r->position(1, 2));
    EXPECT_EQ(r->verifier(2, attendu("deux")), true);
    EXPECT_EQ(r->verifier(2, attendu("DEUX")), false);  // another content of that length
    ASSERT_TRUE(r->fermer());
}

// The journal names no chunk beyond the object's count, and is read no
// further than an object of that count can have written: a long journal
// (damaged, or not this object's) neither fills the memory nor is taken.
TEST_F(ReserveMorceauxTest, JournalBorneParLeNombreDeMorceaux) {
    const std::string base = chemin("objet");
    ASSERT_TRUE(plateforme::ecrireFichier(ReserveMorceaux::cheminContenu(base), "abcdefgh"));
    auto enregistrement = [](std::uint32_t numero, std::uint32_t longueur, std::uint64_t position) {
        std::string e;
        ajouterPetitBoutiste(e, numero);
        ajouterPetitBoutiste(e, longueur);
        ajouterPetitBoutiste(e, position);
        return e;
    };
    // An object of 2 chunks: 4 records at most; the 5th is never read.
    std::string journal = enregistrement(0, 1, 0) + enregistrement(7, 1, 1) + enregistrement(1, 1, 2) +
                          enregistrement(1, 1, 3) + enregistrement(0, 1, 4);
    ASSERT_TRUE(plateforme::ecrireFichier(ReserveMorceaux::cheminRegistre(base), journal));
    {
        auto r = ReserveMorceaux::ouvrir(base, 2);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->position(0, 1), 0);
        EXPECT_EQ(r->position(1, 1), 3);  // a later record: the chunk fetched again
        EXPECT_FALSE(r->position(7, 1));
        ASSERT_TRUE(r->fermer());
    }
    // Written again with one record per chunk kept.
    EXPECT_EQ(plateforme::infoFichier(ReserveMorceaux::cheminRegistre(base)).value().taille, 2 * 16);
}

}  // namespace
