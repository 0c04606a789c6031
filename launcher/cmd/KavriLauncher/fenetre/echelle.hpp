#pragma once
// The window's layout at a screen's density. Every figure of the layout is
// given for 96 dots per inch; a screen of another density gets each figure
// in proportion, rounded to the nearest pixel (a half upwards), so that at
// 96 the picture is the layout itself. scripts/bibliotheque/fenetre-commun.sh
// scales the pixel probes' rectangles with the same rounding.
#include <cstdint>

#include "KavriLauncher/fenetre/disposition.hpp"

namespace kavri::app {

inline constexpr int dpiReference = 96;

struct Echelle {
    int dpi = dpiReference;

    // A length or a coordinate of the layout (never negative).
    constexpr std::int32_t operator()(std::int32_t v) const {
        return static_cast<std::int32_t>((std::int64_t{v} * dpi + dpiReference / 2) / dpiReference);
    }
    // Each edge on its own: rectangles that touch in the layout still touch.
    constexpr Cadre operator()(const Cadre& c) const {
        return {(*this)(c.gauche), (*this)(c.haut), (*this)(c.droite), (*this)(c.bas)};
    }
};

}  // namespace kavri::app
