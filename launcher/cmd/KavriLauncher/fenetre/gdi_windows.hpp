#pragma once
// The drawing primitives of the launcher's window over the Windows graphics
// interface, and the owners of the graphics objects they create. Every
// brush, pen, memory context and bitmap lives for one drawing step; only the
// window's fonts outlive a paint, owned by the window record. Every routine
// puts back what it selected into a context.
#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "KavriLauncher/fenetre/disposition.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::app {

// A COLORREF (0x00BBGGRR) from its three components.
constexpr COLORREF rgb(std::uint8_t rouge, std::uint8_t vert, std::uint8_t bleu) {
    return static_cast<COLORREF>(rouge) | static_cast<COLORREF>(vert) << 8 | static_cast<COLORREF>(bleu) << 16;
}

// A rectangle of the layout as Windows takes it, and back.
constexpr RECT rect(const Cadre& c) { return {c.gauche, c.haut, c.droite, c.bas}; }
constexpr Cadre cadre(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Brushes, pens, bitmaps and fonts (DeleteObject).
template <class H>
struct TraitsObjetGdi {
    using Type = H;
    static Type invalide() noexcept { return nullptr; }
    static bool valide(Type h) noexcept { return h != nullptr; }
    static void fermer(Type h) noexcept;
};
// A memory device context (DeleteDC).
struct TraitsContexteMemoire {
    using Type = HDC;
    static Type invalide() noexcept { return nullptr; }
    static bool valide(Type h) noexcept { return h != nullptr; }
    static void fermer(Type h) noexcept;
};
using Pinceau = plateforme::Possede<TraitsObjetGdi<HBRUSH>>;
using Crayon = plateforme::Possede<TraitsObjetGdi<HPEN>>;
using Image = plateforme::Possede<TraitsObjetGdi<HBITMAP>>;
using Police = plateforme::Possede<TraitsObjetGdi<HFONT>>;
using ContexteMemoire = plateforme::Possede<TraitsContexteMemoire>;

// An object selected into a context for one scope; the object it replaced
// is selected back at the end of the scope.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ objet) noexcept;
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection();

private:
    HDC dc_;
    HGDIOBJ ancien_;
};

// Text formats of `texte` (DrawTextW flags); DT_NOPREFIX is always added.
inline constexpr UINT formatCentre = DT_CENTER | DT_VCENTER | DT_SINGLELINE;           // 0x25
inline constexpr UINT formatDroiteCentre = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;      // 0x26
inline constexpr UINT formatDroite = DT_RIGHT | DT_SINGLELINE;                         // 0x22
inline constexpr UINT formatLigneCoupee = DT_SINGLELINE | DT_END_ELLIPSIS;             // 0x8020

// A font of `hauteur` pixels per character (em), ClearType.
Police police(int hauteur, int graisse, std::string_view face);
// Draws `t` (UTF-8) in `c`, in `couleur` and `fonte`; the text colour
// stays set and the background mode is the caller's.
void texte(HDC dc, std::string_view t, const Cadre& c, COLORREF couleur, HFONT fonte, UINT format);
// The width in pixels of `t` (UTF-8) drawn on one line in `fonte`.
std::int32_t largeurTexte(HDC dc, std::string_view t, HFONT fonte);
// Where `t` drawn in `fonte` is wider than `largeur` pixels, a new font of
// its face and weight one or more pixels smaller that fits (no smaller than
// half its size); none where `fonte` fits.
Police policeQuiTient(HDC dc, HFONT fonte, std::string_view t, std::int32_t largeur);
void remplir(HDC dc, const Cadre& c, COLORREF couleur);
// A vertical gradient from `dessus` along the top edge to `dessous` along the bottom one.
void degrade(HDC dc, const Cadre& c, COLORREF dessus, COLORREF dessous);
// A polygon filled and outlined in `couleur`; `points` is never empty.
void polygone(HDC dc, COLORREF couleur, std::span<const POINT> points);

}  // namespace kavri::app
