#pragma once
// A window handle of the platform (HWND on Windows), or null: what the
// controller hands to the prompts it shows over the player's window.

namespace kavri::plateforme {

using PoigneeFenetre = void*;

}  // namespace kavri::plateforme
