// The window from the keyboard, as a dialog box is used: the message loop
// hands the dialog keys to IsDialogMessageW, which asks the window where Tab
// and Shift+Tab go (WM_NEXTDLGCTL, through the controls that have
// WS_TABSTOP, in creation order) and which button Enter pushes (DM_GETDEFID);
// Space pushes the focused button itself. The window keeps the focus on an
// enabled control: a disabled one takes no keys, and a window whose focus is
// on nothing answers Alt keys alone.
#include <utility>

#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

HWND fenetre::focusVoulu(HWND actuel) {
    if (actuel != nullptr && actuel != focusPose && proc::IsChild(hwnd, actuel) && proc::IsWindowEnabled(actuel))
        return actuel;
    // From the last control onwards: the first enabled one in the Tab order.
    focusPose = proc::GetNextDlgTabItem(hwnd, nullptr, FALSE);
    return focusPose;
}

void fenetre::activerBoutons(bool jouerActif, bool reparerActif) {
    // Null while the window is not the active one: its activation places
    // the focus (surFocus).
    const HWND focus = proc::GetFocus();
    proc::EnableWindow(jouer, jouerActif);
    proc::EnableWindow(reparer, reparerActif);
    if (focus == nullptr || !proc::IsChild(hwnd, focus)) return;
    if (const HWND voulu = focusVoulu(focus); voulu != nullptr && voulu != proc::GetFocus()) proc::SetFocus(voulu);
}

void fenetre::surActivation(WPARAM wParam) {
    if (LOWORD(wParam) != WA_INACTIVE) return;
    const HWND focus = proc::GetFocus();
    focusGarde = focus != nullptr && proc::IsChild(hwnd, focus) ? focus : nullptr;
}

void fenetre::surFocus() {
    if (const HWND voulu = focusVoulu(focusGarde); voulu != nullptr) proc::SetFocus(voulu);
}

void fenetre::surControleSuivant(WPARAM wParam, LPARAM lParam) {
    HWND suivant = nullptr;
    if (LOWORD(lParam) != 0) {
        suivant = reinterpret_cast<HWND>(wParam);
    } else {
        HWND focus = proc::GetFocus();
        if (focus != nullptr && !proc::IsChild(hwnd, focus)) focus = nullptr;
        suivant = proc::GetNextDlgTabItem(hwnd, focus, wParam != 0 ? TRUE : FALSE);
    }
    // The player's choice, kept at the next display states.
    focusPose = nullptr;
    if (suivant != nullptr) proc::SetFocus(suivant);
}

LRESULT fenetre::boutonParDefaut() {
    // As in a dialog box, where the focused push button is the default one.
    const HWND focus = proc::GetFocus();
    int id = idJouer;
    for (const auto& [bouton, son] : {std::pair{reparer, idReparer}, {site, idSite}})
        if (focus == bouton) id = son;
    return MAKELRESULT(id, DC_HASDEFID);
}

}  // namespace kavri::app
