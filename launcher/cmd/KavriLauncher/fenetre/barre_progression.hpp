#pragma once
// The geometry of the window's progress bar: the track (`cadrePiste` at the
// window's scale), filled from the left in proportion to the work done.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "KavriLauncher/fenetre/disposition.hpp"

namespace kavri::app {

// The right edge of the fill of `piste` for `fait` out of `total`, or none
// when no fill is drawn: nothing to show (either value zero or negative), or
// a fill narrower than 2 pixels. Work done beyond the total fills the whole track.
// The product is taken in 128 bits, so no count of bytes can overflow it.
constexpr std::optional<std::int32_t> finRemplissage(std::int64_t fait, std::int64_t total, const Cadre& piste) {
    if (total <= 0 || fait <= 0) return std::nullopt;
    const __int128 f = std::min(fait, total);
    const auto x = static_cast<std::int32_t>(piste.gauche + f * piste.largeur() / total);
    if (x < piste.gauche + 2) return std::nullopt;
    return x;
}

}  // namespace kavri::app
