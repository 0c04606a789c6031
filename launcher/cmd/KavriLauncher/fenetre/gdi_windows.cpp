/*
 * Wraps the graphics calls that create, select and delete objects, and builds the text, fill,
 * gradient and polygon drawing on top of them. Handles belong to scoped owners, while a
 * `Selection` borrows one for a scope and then puts the previous object back. Text goes in as
 * UTF-8 and is converted before each measure or draw. `policeQuiTient` relies on `largeurTexte` to
 * try smaller sizes of a font.
 */
#include "KavriLauncher/fenetre/gdi_windows.hpp"

#include <cstdlib>
#include <utility>

#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

// The body is defined here, so each handle type needs its own explicit instantiation below; an
// owner of a new type would not link without one.
template <class H>
void TraitsObjetGdi<H>::fermer(H h) noexcept {
    proc::DeleteObject(h);
}
template struct TraitsObjetGdi<HBRUSH>;
template struct TraitsObjetGdi<HPEN>;
template struct TraitsObjetGdi<HBITMAP>;
template struct TraitsObjetGdi<HFONT>;

void TraitsContexteMemoire::fermer(HDC h) noexcept { proc::DeleteDC(h); }

Selection::Selection(HDC dc, HGDIOBJ objet) noexcept : dc_(dc), ancien_(proc::SelectObject(dc, objet)) {}

Selection::~Selection() { proc::SelectObject(dc_, ancien_); }

Police police(int hauteur, int graisse, std::string_view face) {
    // A negative height asks for the character height rather than the cell's.
    return Police(proc::CreateFontW(-hauteur, 0, 0, 0, graisse, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, u16(face).get()));
}

void texte(HDC dc, std::string_view t, const Cadre& c, COLORREF couleur, HFONT fonte, UINT format) {
    Selection avecPolice(dc, fonte);
    // Set before the empty-text return, so the colour changes in the context even when nothing is
    // drawn.
    proc::SetTextColor(dc, couleur);
    const auto large = u16(t);
    if (large == nullptr || large[0] == L'\0') return;
    RECT r = rect(c);
    // An ampersand is drawn as itself, never as a mnemonic prefix.
    proc::DrawTextW(dc, large.get(), static_cast<int>(wcslen(large.get())), &r, format | DT_NOPREFIX);
}

std::int32_t largeurTexte(HDC dc, std::string_view t, HFONT fonte) {
    Selection avecPolice(dc, fonte);
    const auto large = u16(t);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT makes the call extend the rectangle to the text's size without drawing. Text
    // that fails to convert leaves it at zero, hence a width of 0.
    if (large != nullptr)
        proc::DrawTextW(dc, large.get(), static_cast<int>(wcslen(large.get())), &r,
                        DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return r.right - r.left;
}

Police policeQuiTient(HDC dc, HFONT fonte, std::string_view t, std::int32_t largeur) {
    LOGFONTW description{};
    if (proc::GetObjectW(fonte, sizeof description, &description) != sizeof description) return {};
    // The floor is fixed from the original height: from -13 it is 6, so the loop tries -12, -11
    // and so on down to -6. It stops there even if the text is still too wide.
    const LONG plusPetite = std::abs(description.lfHeight) / 2;
    Police choisie;
    while (largeurTexte(dc, t, choisie ? choisie.get() : fonte) > largeur &&
           std::abs(description.lfHeight) > plusPetite) {
        description.lfHeight += description.lfHeight < 0 ? 1 : -1;  // one pixel smaller, either sign
        Police suivante(proc::CreateFontIndirectW(&description));
        // Keeps the last size that could be created, or no font if the first attempt failed.
        if (!suivante) break;
        // The size tried before is deleted: `largeurTexte` no longer holds it selected.
        choisie = std::move(suivante);
    }
    return choisie;
}

void remplir(HDC dc, const Cadre& c, COLORREF couleur) {
    Pinceau pinceau(proc::CreateSolidBrush(couleur));
    const RECT r = rect(c);
    proc::FillRect(dc, &r, pinceau.get());
}

void degrade(HDC dc, const Cadre& c, COLORREF dessus, COLORREF dessous) {
    auto sommet = [](LONG x, LONG y, COLORREF c) {
        // Each 8-bit component becomes the high byte of a 16-bit one.
        return TRIVERTEX{x, y, static_cast<COLOR16>(GetRValue(c) << 8), static_cast<COLOR16>(GetGValue(c) << 8),
                         static_cast<COLOR16>(GetBValue(c) << 8), 0};
    };
    TRIVERTEX sommets[2] = {sommet(c.gauche, c.haut, dessus), sommet(c.droite, c.bas, dessous)};
    // Indices into `sommets`: 0 is the top left corner, 1 the bottom right.
    GRADIENT_RECT rectangle{0, 1};
    proc::GradientFill(dc, sommets, 2, &rectangle, 1, GRADIENT_FILL_RECT_V);
}

void polygone(HDC dc, COLORREF couleur, std::span<const POINT> points) {
    Pinceau pinceau(proc::CreateSolidBrush(couleur));
    Crayon crayon(proc::CreatePen(PS_SOLID, 1, couleur));
    // Declared after the brush and pen, so destroyed before them: both are out of the context by
    // the time they are deleted.
    Selection avecPinceau(dc, pinceau.get());
    Selection avecCrayon(dc, crayon.get());
    proc::Polygon(dc, points.data(), static_cast<int>(points.size()));
}

}  // namespace kavri::app
