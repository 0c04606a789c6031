// The window's picture: a dusk sky over hills with the title, and the lower
// panel that shows the display state; and the owner-drawn buttons. Every
// colour is fixed and there is no theme; every rectangle, point, font and
// corner is the layout's, at the window's scale.
#include <array>
#include <string_view>

#include "KavriLauncher/fenetre/barre_progression.hpp"
#include "KavriLauncher/fenetre/disposition.hpp"
#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "KavriLauncher/fenetre/gdi_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

namespace {

// The palette.
constexpr COLORREF couleurBouton = rgb(0x0D, 0x0B, 0x12);
constexpr COLORREF couleurFond = rgb(0x14, 0x10, 0x19);
constexpr COLORREF couleurBordure = rgb(0x3A, 0x2C, 0x35);
constexpr COLORREF couleurTexte = rgb(0xF1, 0xE9, 0xDC);
constexpr COLORREF couleurTexteDoux = rgb(0xB3, 0xA5, 0x94);
constexpr COLORREF couleurOr = rgb(0xE7, 0xB9, 0x5A);
constexpr COLORREF couleurOrClair = rgb(0xF7, 0xD5, 0x8C);
constexpr COLORREF couleurErreur = rgb(0xE5, 0x8A, 0x7A);

// Colours of one use each.
constexpr COLORREF cielHaut = couleurFond;
constexpr COLORREF cielViolet = rgb(0x3B, 0x23, 0x46);
constexpr COLORREF cielOrange = rgb(0xD9, 0x73, 0x3B);
constexpr COLORREF cielBas = rgb(0x6B, 0x2F, 0x2A);
constexpr COLORREF couleurSoleil = rgb(0xF7, 0xC0, 0x6A);
constexpr COLORREF collinesLointaines = rgb(0x4A, 0x26, 0x3C);
constexpr COLORREF collinesProches = rgb(0x24, 0x16, 0x24);
constexpr COLORREF ombreTitre = rgb(0x2A, 0x14, 0x22);
constexpr COLORREF couleurEteinte = rgb(0x6F, 0x63, 0x58);  // footer, disabled Repair and Website texts
constexpr COLORREF faceJouerInactif = rgb(0x3A, 0x33, 0x2C);
constexpr COLORREF texteJouerInactif = rgb(0x7A, 0x70, 0x66);
constexpr COLORREF texteJouer = rgb(0x14, 0x11, 0x0A);
constexpr COLORREF faceJouerEnfonce = rgb(0xC9, 0x9A, 0x40);

constexpr std::string_view textePied = "Launcher Kavri · Kavri Morvane";

// The two ranges of hills, each closed along the bottom of the sky.
constexpr LONG piedCollines = cadreCiel.bas;
constexpr std::array<POINT, 12> lointaines{{{0, 270}, {90, 228}, {170, 255}, {260, 205}, {360, 250}, {450, 222},
                                            {540, 262}, {640, 214}, {730, 246}, {800, 230}, {800, piedCollines},
                                            {0, piedCollines}}};
constexpr std::array<POINT, 11> proches{{{0, 292}, {120, 262}, {210, 286}, {320, 250}, {420, 284}, {520, 266},
                                         {610, 290}, {700, 258}, {800, 280}, {800, piedCollines}, {0, piedCollines}}};

template <std::size_t N>
std::array<POINT, N> aLEchelle(const std::array<POINT, N>& points, Echelle e) {
    std::array<POINT, N> r;
    for (std::size_t i = 0; i < N; ++i) r[i] = {e(points[i].x), e(points[i].y)};
    return r;
}

// Draws a shape with a brush of `face` and a pen, both deleted afterwards.
template <class Dessin>
void avecPinceauEtCrayon(HDC dc, COLORREF face, HPEN crayonCree, Dessin dessin) {
    Pinceau pinceau(proc::CreateSolidBrush(face));
    Crayon crayon(crayonCree);
    Selection avecPinceau(dc, pinceau.get());
    Selection avecCrayon(dc, crayon.get());
    dessin();
}

struct Couleurs {
    COLORREF face, contour, texte, marqueFocus;
};

Couleurs couleursBouton(UINT id, UINT etatItem) {
    const bool enfonce = (etatItem & ODS_SELECTED) != 0;
    const bool inactif = (etatItem & ODS_DISABLED) != 0;
    if (id == idJouer) {
        if (inactif) return {faceJouerInactif, couleurBordure, texteJouerInactif, couleurFond};
        return {enfonce ? faceJouerEnfonce : couleurOr, couleurOrClair, texteJouer, couleurFond};
    }
    return {enfonce ? couleurBordure : couleurBouton, couleurBordure, inactif ? couleurEteinte : couleurTexte,
            couleurOr};
}

}  // namespace

void fenetre::surPeinture() {
    PAINTSTRUCT ps{};
    HDC ecran = proc::BeginPaint(hwnd, &ps);
    {
        // The whole picture is composed on every paint; the clip region that
        // BeginPaint set decides what reaches the screen.
        ContexteMemoire memoire(proc::CreateCompatibleDC(ecran));
        const Cadre surface = echelle(cadreFenetre);
        Image image(proc::CreateCompatibleBitmap(ecran, surface.largeur(), surface.hauteur()));
        Selection avecImage(memoire.get(), image.get());
        peindre(memoire.get(), ps.rcPaint);
        proc::BitBlt(ecran, 0, 0, surface.largeur(), surface.hauteur(), memoire.get(), 0, 0, SRCCOPY);
    }
    proc::EndPaint(hwnd, &ps);
}

void fenetre::peindre(HDC dc, const RECT& zone) {
    // The fixed picture above the panel is composed only when it is to be
    // repainted: a display state repaints the panel alone, and the clip
    // region would keep the rest off the screen anyway.
    if (zone.top < echelle(cadrePanneau.haut)) peindreCiel(dc);
    peindrePanneau(dc);
}

void fenetre::peindreCiel(HDC dc) {
    degrade(dc, echelle(cadreBandeHaute), cielHaut, cielViolet);
    degrade(dc, echelle(cadreBandeMilieu), cielViolet, cielOrange);
    degrade(dc, echelle(cadreBandeBasse), cielOrange, cielBas);

    // The sun: a disc, no outline.
    const Cadre soleil = echelle(cadreSoleil);
    avecPinceauEtCrayon(dc, couleurSoleil, proc::CreatePen(PS_NULL, 0, 0),
                        [&] { proc::Ellipse(dc, soleil.gauche, soleil.haut, soleil.droite, soleil.bas); });
    polygone(dc, collinesLointaines, aLEchelle(lointaines, echelle));
    polygone(dc, collinesProches, aLEchelle(proches, echelle));

    proc::SetBkMode(dc, TRANSPARENT);
    texte(dc, "KAVRI", echelle(cadreOmbreTitre), ombreTitre, policeTitre.get(), formatCentre);
    texte(dc, "KAVRI", echelle(cadreTitre), couleurOr, policeTitre.get(), formatCentre);
    texte(dc, "M O R V A N E", echelle(cadreSousTitre), couleurTexte, policeSous.get(), formatCentre);
}

void fenetre::peindrePanneau(HDC dc) {
    proc::SetBkMode(dc, TRANSPARENT);
    remplir(dc, echelle(cadrePanneau), couleurFond);
    remplir(dc, echelle(cadreFilet), couleurOr);

    const Etat e = etatMontre();
    texte(dc, T(e.Texte), echelle(cadreLigneEtat), e.Erreur ? couleurErreur : couleurTexte, policeTexte.get(),
          formatLigneCoupee);
    texte(dc, e.Detail, echelle(cadreLigneDetail), couleurTexteDoux, policePetit.get(), formatLigneCoupee);

    const Cadre piste = echelle(cadrePiste);
    remplir(dc, piste, couleurBordure);
    if (auto x = finRemplissage(e.Fait, e.Total, piste))
        degrade(dc, {piste.gauche, piste.haut, *x, piste.bas}, couleurOrClair, couleurOr);

    texte(dc, T("Langue :"), echelle(cadreEtiquetteLangue), couleurTexteDoux, policePetit.get(),
          formatDroiteCentre);
    // Where the system draws the face wider than Segoe UI (Wine's
    // substitute does), a smaller size keeps the footer in its room.
    const Cadre pied = echelle(cadrePied);
    if (!policePied) policePied = policeQuiTient(dc, policePetit.get(), textePied, pied.largeur());
    texte(dc, textePied, pied, couleurEteinte, *policePied ? policePied->get() : policePetit.get(), formatDroite);
}

void fenetre::dessinerBouton(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const RECT& r = item.rcItem;
    // The corners outside the rounded shape take the panel's colour.
    remplir(dc, cadre(r), couleurFond);
    const Couleurs c = couleursBouton(item.CtlID, item.itemState);
    avecPinceauEtCrayon(dc, c.face, proc::CreatePen(PS_SOLID, 1, c.contour),
                        [&] { proc::RoundRect(dc, r.left, r.top, r.right, r.bottom, echelle(12), echelle(12)); });
    // The focus, unless the keyboard cues are hidden (Windows hides them
    // until the keyboard is used).
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        const int retrait = echelle(retraitMarqueFocus);
        avecPinceauEtCrayon(dc, c.face, proc::CreatePen(PS_INSIDEFRAME, echelle(epaisseurMarqueFocus), c.marqueFocus),
                            [&] {
                                proc::RoundRect(dc, r.left + retrait, r.top + retrait, r.right - retrait,
                                                r.bottom - retrait, echelle(8), echelle(8));
                            });
    }
    proc::SetBkMode(dc, TRANSPARENT);

    const HFONT fonte = item.CtlID == idJouer ? policeBouton.get() : policePetit.get();
    texte(dc, libelleBouton(static_cast<int>(item.CtlID)), cadre(r), c.texte, fonte, formatCentre);
}

}  // namespace kavri::app
