#pragma once
// Where everything sits in the window's 800 x 470 client area, in client
// pixels. The controls are created, the picture is painted and the window
// test's pixel probes aim from these figures alone:
// scripts/bibliotheque/fenetre-commun.sh reads each `inline constexpr Cadre`
// line below, and each `inline constexpr std::int32_t` one, so each keeps
// that shape, with its figures written out.
#include <cstdint>

namespace kavri::app {

// A rectangle: left and top edges included, right and bottom excluded.
struct Cadre {
    std::int32_t gauche, haut, droite, bas;
    constexpr std::int32_t largeur() const { return droite - gauche; }
    constexpr std::int32_t hauteur() const { return bas - haut; }
};

inline constexpr Cadre cadreFenetre{0, 0, 800, 470};

// The fixed picture: a sky of three gradient bands, the sun's disc, the
// title with its shadow 4 pixels lower, the subtitle.
inline constexpr Cadre cadreCiel{0, 0, 800, 318};
inline constexpr Cadre cadreBandeHaute{0, 0, 800, 150};
inline constexpr Cadre cadreBandeMilieu{0, 150, 800, 255};
inline constexpr Cadre cadreBandeBasse{0, 255, 800, 318};
inline constexpr Cadre cadreSoleil{545, 215, 645, 315};
inline constexpr Cadre cadreTitre{0, 40, 800, 136};
inline constexpr Cadre cadreOmbreTitre{0, 44, 800, 140};
inline constexpr Cadre cadreSousTitre{0, 136, 800, 170};

// The lower panel, everything that depends on the display state, under a
// gold rule.
inline constexpr Cadre cadrePanneau{0, 318, 800, 470};
inline constexpr Cadre cadreFilet{0, 318, 800, 320};
inline constexpr Cadre cadreLigneEtat{30, 340, 570, 364};
inline constexpr Cadre cadreLigneDetail{30, 366, 570, 386};
inline constexpr Cadre cadrePiste{30, 396, 570, 410};  // the progress track

// The controls.
inline constexpr Cadre cadreJouer{600, 340, 770, 410};
inline constexpr Cadre cadreReparer{30, 426, 150, 456};
inline constexpr Cadre cadreSite{160, 426, 280, 456};
// The language box closed, as high as the system draws it in its font; its
// list drops below it, within `hauteurListeLangues` from its top.
inline constexpr Cadre cadreLangue{400, 428, 570, 452};
inline constexpr std::int32_t hauteurListeLangues = 300;
// "Langue :", right-aligned against the box.
inline constexpr Cadre cadreEtiquetteLangue{300, 428, 394, 452};
// The footer, right-aligned against the right margin.
inline constexpr Cadre cadrePied{580, 444, 784, 464};
// The focus mark of a button: a ring this far inside its edges, this thick.
inline constexpr std::int32_t retraitMarqueFocus = 4;
inline constexpr std::int32_t epaisseurMarqueFocus = 2;

static_assert(cadreCiel.bas == cadrePanneau.haut && cadrePanneau.bas == cadreFenetre.bas);
static_assert(cadreEtiquetteLangue.droite < cadreLangue.gauche, "the label ends before the box");
static_assert(cadreLangue.droite < cadrePied.gauche, "the footer keeps clear of the box");

}  // namespace kavri::app
