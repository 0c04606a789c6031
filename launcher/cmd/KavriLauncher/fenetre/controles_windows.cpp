// The window's controls: where each sits at the window's scale, and the
// texts they carry for assistive technologies (screen readers read a
// control's window text; a box without text of its own is named by the
// static text just before it).
#include <string_view>
#include <utility>

#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

namespace {

constexpr DWORD styleBouton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;  // 0x5001000B
constexpr DWORD styleListeLangues = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;  // 0x50210003
// Visible, so that assistive technologies do not skip them, and drawn by
// nobody (WM_DRAWITEM does nothing for them): the window paints the same
// texts beneath. An ampersand is a character, not a mnemonic prefix.
constexpr DWORD styleTexteLu = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX;

struct Controle {
    HWND fenetre::*poignee;
    const wchar_t* classe;
    DWORD style;
    int id;
    Cadre cadre;
};

// In creation order, the order in which assistive technologies go through
// them; "Langue :" comes just before the box it names. The box's height
// includes its dropped-down list.
constexpr Controle controles[] = {
    {&fenetre::ligneEtat, L"STATIC", styleTexteLu, idLigneEtat, cadreLigneEtat},
    {&fenetre::ligneDetail, L"STATIC", styleTexteLu, idLigneDetail, cadreLigneDetail},
    {&fenetre::jouer, L"BUTTON", styleBouton, idJouer, cadreJouer},
    {&fenetre::reparer, L"BUTTON", styleBouton, idReparer, cadreReparer},
    {&fenetre::site, L"BUTTON", styleBouton, idSite, cadreSite},
    {&fenetre::etiquetteLangue, L"STATIC", styleTexteLu, idEtiquetteLangue, cadreEtiquetteLangue},
    {&fenetre::langue, L"COMBOBOX", styleListeLangues, idLangue,
     {cadreLangue.gauche, cadreLangue.haut, cadreLangue.droite, cadreLangue.haut + hauteurListeLangues}},
};

void remplirListeLangues(HWND liste) {
    for (std::size_t i = 0; i < langues.size(); ++i) {
        proc::SendMessageW(liste, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u16(langues[i].nom).get()));
        if (langues[i].code == langueCourante()) proc::SendMessageW(liste, CB_SETCURSEL, i, 0);
    }
}

void nommer(HWND controle, std::string_view texte) { proc::SetWindowTextW(controle, u16(texte).get()); }

}  // namespace

std::string_view libelleBouton(int id) {
    switch (id) {
        case idJouer:
            return T("JOUER");
        case idReparer:
            return T("Réparer");
        case idSite:
            return T("Site web");
        default:
            return {};
    }
}

void fenetre::creerPolices() {
    policeTitre = police(echelle(78), 700, "Georgia");
    policeSous = police(echelle(19), 400, "Georgia");
    policeTexte = police(echelle(18), 600, "Segoe UI");
    policePetit = police(echelle(14), 400, "Segoe UI");
    policeBouton = police(echelle(24), 700, "Georgia");
    // Chosen again at the next paint, for the new size.
    policePied.reset();
}

void fenetre::creerControles(HINSTANCE instance) {
    for (const Controle& c : controles) {
        const Cadre r = echelle(c.cadre);
        this->*c.poignee =
            proc::CreateWindowExW(0, c.classe, L"", c.style, r.gauche, r.haut, r.largeur(), r.hauteur(), hwnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
    }
    proc::SendMessageW(langue, WM_SETFONT, reinterpret_cast<WPARAM>(policePetit.get()), TRUE);
    remplirListeLangues(langue);
    nommerControles();
}

void fenetre::placerControles() {
    for (const Controle& c : controles) {
        const Cadre r = echelle(c.cadre);
        proc::SetWindowPos(this->*c.poignee, nullptr, r.gauche, r.haut, r.largeur(), r.hauteur(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void fenetre::nommerControles() {
    for (const auto& [bouton, id] : {std::pair{jouer, idJouer}, {reparer, idReparer}, {site, idSite}})
        nommer(bouton, libelleBouton(id));
    nommer(etiquetteLangue, T("Langue :"));
}

void fenetre::exposerEtat(const Etat& e) {
    nommer(ligneEtat, T(e.Texte));
    nommer(ligneDetail, e.Detail);
}

void fenetre::surChangementDpi(int dpi, const RECT& propose) {
    echelle = Echelle{dpi};
    // The box takes the new font before the old one is deleted.
    Police ancienne = std::move(policePetit);
    creerPolices();
    proc::SendMessageW(langue, WM_SETFONT, reinterpret_cast<WPARAM>(policePetit.get()), FALSE);
    proc::SetWindowPos(hwnd, nullptr, propose.left, propose.top, propose.right - propose.left,
                       propose.bottom - propose.top, SWP_NOZORDER | SWP_NOACTIVATE);
    placerControles();
    toutRedessiner();
}

void fenetre::toutRedessiner() {
    proc::InvalidateRect(hwnd, nullptr, FALSE);
    for (HWND bouton : {jouer, reparer, site}) proc::InvalidateRect(bouton, nullptr, TRUE);
}

}  // namespace kavri::app
