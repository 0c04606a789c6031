#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maj/plan.hpp"

using namespace kavri::maj;

namespace {

Fichier fichier(const std::string& c, char h, std::int64_t t, std::int64_t z) {
    return Fichier{Objet{std::string(64, h), t, z}, c, false};
}

}  // namespace

// The first entry of each object fetches it; the later ones copy that first
// entry's placed file, whichever objects come between; each object counts
// once in the bytes to transfer, by its compressed size when it has one.
TEST(Planification, PremierDeChaqueObjetTelechargeLesAutresCopient) {
    const std::vector<Fichier> fichiers = {fichier("a", 'a', 100, 40), fichier("b", 'b', 7, 0),
                                           fichier("a2", 'a', 100, 40), fichier("c", 'c', 0, 0),
                                           fichier("b2", 'b', 7, 0),    fichier("a3", 'a', 100, 40)};
    Plan plan;
    Planification planification(plan);
    for (const Fichier& f : fichiers) planification.prevoir(f);

    struct Attendu {
        const char* c;
        Provenance source;
        std::uint32_t modele;
    };
    const Attendu attendus[] = {{"a", Provenance::serveur, 0}, {"b", Provenance::serveur, 0},
                                {"a2", Provenance::copie, 0},  {"c", Provenance::serveur, 0},
                                {"b2", Provenance::copie, 1},  {"a3", Provenance::copie, 0}};
    ASSERT_EQ(plan.ATelecharger.size(), std::size(attendus));
    for (std::size_t i = 0; i < std::size(attendus); ++i) {
        const FichierPrevu& p = plan.ATelecharger[i];
        SCOPED_TRACE(attendus[i].c);
        EXPECT_EQ(p.C, attendus[i].c);
        EXPECT_EQ(p.H, fichiers[i].H);
        EXPECT_EQ(p.Source, attendus[i].source);
        if (p.Source == Provenance::copie) {
            EXPECT_EQ(p.Modele, attendus[i].modele);
        }
    }
    EXPECT_EQ(plan.Octets, 40 + 7 + 0);
}
