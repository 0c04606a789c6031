// The window's side of the controller's background work: the clicks that
// start it, and what it asks of the window, posted to the window thread.
#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

void fenetre::lancerVerification(bool complet) { l->lancerVerification(complet); }

void fenetre::lancerJeu() { l->lancerJeu(); }

void fenetre::cacher() { proc::PostMessageW(hwnd, wmCacher, 0, 0); }

void fenetre::fermer() { proc::PostMessageW(hwnd, WM_CLOSE, 0, 0); }

void fenetre::signalerEchec(std::string texte) {
    {
        std::lock_guard verrou(mu);
        message = std::move(texte);
    }
    proc::PostMessageW(hwnd, wmMessage, 0, 0);
}

plateforme::PoigneeFenetre fenetre::proprietaire() { return hwnd; }

}  // namespace kavri::app
