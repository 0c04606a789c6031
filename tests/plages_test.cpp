// Merging the byte ranges of chunked fetches into few requests.
#include <gtest/gtest.h>

#include <vector>

#include "maj/morceaux/plages.hpp"

using namespace kavri::maj;

namespace {

bool operator==(const Plage& a, const Plage& b) { return a.debut == b.debut && a.fin == b.fin; }

struct Cas {
    const char* nom;
    std::vector<Plage> plages;
    Regroupement regles;
    std::vector<Plage> attendu;
};

TEST(RegrouperPlages, Table) {
    const Regroupement serre{0, 0, 10};
    const std::vector<Cas> cas = {
        {"vide, et les plages vides tombent", {{5, 5}}, serre, {}},
        {"triées, jointives réunies", {{20, 30}, {0, 10}, {10, 20}}, serre, {{0, 30}}},
        {"chevauchantes réunies", {{0, 15}, {10, 12}, {14, 20}}, serre, {{0, 20}}},
        {"petit écart toujours franchi", {{0, 10}, {14, 20}, {40, 50}}, {4, 0, 10}, {{0, 20}, {40, 50}}},
        // Three ranges for two requests: the smallest gap goes.
        {"au-delà du maximum, le plus petit écart", {{0, 10}, {30, 40}, {45, 50}}, {0, 100, 2}, {{0, 10}, {30, 50}}},
        {"jusqu'au maximum", {{0, 1}, {3, 4}, {8, 9}, {20, 21}}, {0, 100, 1}, {{0, 21}}},
        // A gap beyond ecartMax costs more than one more request.
        {"écart trop grand gardé", {{0, 10}, {1000, 1010}, {1012, 1020}}, {0, 100, 1}, {{0, 10}, {1000, 1020}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::vector<Plage> r = regrouperPlages(c.plages, c.regles);
        ASSERT_EQ(r.size(), c.attendu.size());
        for (std::size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(r[i] == c.attendu[i]) << i;
    }
}

}  // namespace
