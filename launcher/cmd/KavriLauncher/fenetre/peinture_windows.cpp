// The window's picture: a dusk sky over hills with the title, and the lower
// panel that shows the display state; and the owner-drawn buttons. Every
// colour and rectangle is fixed: there is no scaling and no theme.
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
    COLORREF face, contour, texte;
};

Couleurs couleursBouton(UINT id, UINT etatItem) {
    const bool enfonce = (etatItem & ODS_SELECTED) != 0;
    const bool inactif = (etatItem & ODS_DISABLED) != 0;
    if (id == idJouer) {
        if (inactif) return {faceJouerInactif, couleurBordure, texteJouerInactif};
        return {enfonce ? faceJouerEnfonce : couleurOr, couleurOrClair, texteJouer};
    }
    return {enfonce ? couleurBordure : couleurBouton, couleurBordure, inactif ? couleurEteinte : couleurTexte};
}

}  // namespace

void fenetre::surPeinture() {
    PAINTSTRUCT ps{};
    HDC ecran = proc::BeginPaint(hwnd, &ps);
    {
        // The whole picture is composed on every paint; the clip region that
        // BeginPaint set decides what reaches the screen.
        ContexteMemoire memoire(proc::CreateCompatibleDC(ecran));
        Image image(proc::CreateCompatibleBitmap(ecran, cadreFenetre.largeur(), cadreFenetre.hauteur()));
        Selection avecImage(memoire.get(), image.get());
        peindre(memoire.get(), ps.rcPaint);
        proc::BitBlt(ecran, 0, 0, cadreFenetre.largeur(), cadreFenetre.hauteur(), memoire.get(), 0, 0, SRCCOPY);
    }
    proc::EndPaint(hwnd, &ps);
}

void fenetre::peindre(HDC dc, const RECT& zone) {
    // The fixed picture above the panel is composed only when it is to be
    // repainted: a display state repaints the panel alone, and the clip
    // region would keep the rest off the screen anyway.
    if (zone.top < cadrePanneau.haut) peindreCiel(dc);
    peindrePanneau(dc);
}

void fenetre::peindreCiel(HDC dc) {
    degrade(dc, cadreBandeHaute, cielHaut, cielViolet);
    degrade(dc, cadreBandeMilieu, cielViolet, cielOrange);
    degrade(dc, cadreBandeBasse, cielOrange, cielBas);

    // The sun: a disc, no outline.
    avecPinceauEtCrayon(dc, couleurSoleil, proc::CreatePen(PS_NULL, 0, 0), [dc] {
        proc::Ellipse(dc, cadreSoleil.gauche, cadreSoleil.haut, cadreSoleil.droite, cadreSoleil.bas);
    });
    polygone(dc, collinesLointaines, lointaines);
    polygone(dc, collinesProches, proches);

    proc::SetBkMode(dc, TRANSPARENT);
    texte(dc, "KAVRI", cadreOmbreTitre, ombreTitre, policeTitre.get(), formatCentre);
    texte(dc, "KAVRI", cadreTitre, couleurOr, policeTitre.get(), formatCentre);
    texte(dc, "M O R V A N E", cadreSousTitre, couleurTexte, policeSous.get(), formatCentre);
}

void fenetre::peindrePanneau(HDC dc) {
    proc::SetBkMode(dc, TRANSPARENT);
    remplir(dc, cadrePanneau, couleurFond);
    remplir(dc, cadreFilet, couleurOr);

    Etat e;
    {
        std::lock_guard verrou(mu);
        e = etat;
    }
    texte(dc, T(e.Texte), cadreLigneEtat, e.Erreur ? couleurErreur : couleurTexte, policeTexte.get(),
          formatLigneCoupee);
    texte(dc, e.Detail, cadreLigneDetail, couleurTexteDoux, policePetit.get(), formatLigneCoupee);

    remplir(dc, cadrePiste, couleurBordure);
    if (auto x = finRemplissage(e.Fait, e.Total))
        degrade(dc, {cadrePiste.gauche, cadrePiste.haut, *x, cadrePiste.bas}, couleurOrClair, couleurOr);

    texte(dc, T("Langue :"), cadreEtiquetteLangue, couleurTexteDoux, policePetit.get(), formatDroiteCentre);
    // Where the system draws the face wider than Segoe UI (Wine's
    // substitute does), a smaller size keeps the footer in its room.
    if (!policePied) policePied = policeQuiTient(dc, policePetit.get(), textePied, cadrePied.largeur());
    texte(dc, textePied, cadrePied, couleurEteinte, *policePied ? policePied->get() : policePetit.get(),
          formatDroite);
}

void fenetre::dessinerBouton(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const RECT& r = item.rcItem;
    // The corners outside the rounded shape take the panel's colour.
    remplir(dc, cadre(r), couleurFond);
    const Couleurs c = couleursBouton(item.CtlID, item.itemState);
    avecPinceauEtCrayon(dc, c.face, proc::CreatePen(PS_SOLID, 1, c.contour),
                        [&] { proc::RoundRect(dc, r.left, r.top, r.right, r.bottom, 12, 12); });
    proc::SetBkMode(dc, TRANSPARENT);

    std::string_view libelle;
    HFONT fonte = policePetit.get();
    switch (item.CtlID) {
        case idJouer:
            libelle = T("JOUER");
            fonte = policeBouton.get();
            break;
        case idReparer:
            libelle = T("Réparer");
            break;
        case idSite:
            libelle = T("Site web");
            break;
        default:
            return;
    }
    texte(dc, libelle, cadre(r), c.texte, fonte, formatCentre);
}

}  // namespace kavri::app
