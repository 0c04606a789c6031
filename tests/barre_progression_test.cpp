#include <gtest/gtest.h>

#include <limits>

#include "KavriLauncher/fenetre/barre_progression.hpp"
#include "KavriLauncher/fenetre/echelle.hpp"

using kavri::app::finRemplissage;

TEST(BarreProgression, BordDuRemplissage) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Cas {
        std::int64_t fait, total;
        std::optional<std::int32_t> x;
    } cas[] = {
        {0, 0, std::nullopt},
        {5, 0, std::nullopt},
        {0, 1000, std::nullopt},
        {-5, 1000, std::nullopt},
        {5, -1000, std::nullopt},
        {1, 1000, std::nullopt},  // x = 30: nothing drawn
        {3, 1000, std::nullopt},  // x = 31: narrower than 2 pixels
        {4, 1000, 32},            // the narrowest fill drawn
        {500, 1000, 300},
        {999, 1000, 569},         // truncated
        {1000, 1000, 570},
        {5000, 1000, 570},        // beyond the total: full, never past the track
        {1, 1, 570},
        // Sizes whose product by the width does not fit in 64 bits.
        {max, max, 570},
        {max / 2, max, 299},       // just under half: truncated
        {max, 3, 570},
    };
    for (const auto& c : cas)
        EXPECT_EQ(finRemplissage(c.fait, c.total, kavri::app::cadrePiste), c.x) << c.fait << " / " << c.total;
}

// At another scale the fill follows the track drawn there, to its pixel.
TEST(BarreProgression, PisteALEchelle) {
    const kavri::app::Cadre piste = kavri::app::Echelle{144}(kavri::app::cadrePiste);  // 45 to 855
    struct Cas {
        std::int64_t fait, total;
        std::optional<std::int32_t> x;
    } cas[] = {
        {1, 1000, std::nullopt},
        {3, 1000, 47},  // 2 pixels of this track
        {500, 1000, 450},
        {999, 1000, 854},
        {5000, 1000, 855},
    };
    for (const auto& c : cas) EXPECT_EQ(finRemplissage(c.fait, c.total, piste), c.x) << c.fait << " / " << c.total;
}
