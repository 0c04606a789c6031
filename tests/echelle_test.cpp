#include <gtest/gtest.h>

#include "KavriLauncher/fenetre/echelle.hpp"

namespace kavri::app {
namespace {

bool operator==(const Cadre& a, const Cadre& b) {
    return a.gauche == b.gauche && a.haut == b.haut && a.droite == b.droite && a.bas == b.bas;
}

// At 96 DPI the window is the layout itself, to the pixel.
TEST(Echelle, A96LaDispositionMeme) {
    for (const Cadre& c : {cadreFenetre, cadreCiel, cadreBandeHaute, cadreBandeMilieu, cadreBandeBasse, cadreSoleil,
                           cadreTitre, cadreOmbreTitre, cadreSousTitre, cadrePanneau, cadreFilet, cadreLigneEtat,
                           cadreLigneDetail, cadrePiste, cadreJouer, cadreReparer, cadreSite, cadreLangue,
                           cadreEtiquetteLangue, cadrePied})
        EXPECT_TRUE(Echelle{}(c) == c) << c.gauche << " " << c.haut << " " << c.droite << " " << c.bas;
}

// Each figure in proportion, a half rounded upwards: the rule the window
// test's probes follow.
TEST(Echelle, AuPixelLePlusProche) {
    struct Cas {
        int dpi;
        Cadre avant, apres;
    } cas[] = {
        {144, cadreFenetre, {0, 0, 1200, 705}},
        {144, cadreSoleil, {818, 323, 968, 473}},  // 545 x 1.5 = 817.5
        {120, cadreFenetre, {0, 0, 1000, 588}},    // 470 x 1.25 = 587.5
        {120, {12, 1, 2, 3}, {15, 1, 3, 4}},       // 1.25, 2.5, 3.75
        {192, cadreJouer, {1200, 680, 1540, 820}},
        {72, {1, 2, 3, 470}, {1, 2, 2, 353}},      // 0.75, 1.5, 2.25, 352.5
    };
    for (const auto& c : cas) {
        const Cadre vu = Echelle{c.dpi}(c.avant);
        EXPECT_TRUE(vu == c.apres) << c.dpi << " dpi: " << vu.gauche << " " << vu.haut << " " << vu.droite << " "
                                   << vu.bas;
    }
}

}  // namespace
}  // namespace kavri::app
