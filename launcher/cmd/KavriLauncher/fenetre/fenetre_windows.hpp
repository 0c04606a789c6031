#pragma once
// The launcher's window: one per process, `cadreFenetre` in size at the
// DPI of its screen, three owner-drawn buttons, a language box, and static
// texts that give assistive technologies what the painting shows; used from
// the keyboard as a dialog box is (clavier_windows.cpp). The window thread
// only copies the display state and draws; every slow piece of work runs in
// a background task of the controller, which reaches the window through its
// interface (`afficher`, `cacher`, `fermer`, `signalerEchec`), posted
// messages only.
#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/fenetre/echelle.hpp"
#include "KavriLauncher/fenetre/gdi_windows.hpp"
#include "commun/derniere_valeur.hpp"

namespace kavri::app {

// Control identifiers.
inline constexpr int idJouer = 101;
inline constexpr int idReparer = 102;
inline constexpr int idSite = 103;
inline constexpr int idLangue = 104;
inline constexpr int idLigneEtat = 105;
inline constexpr int idLigneDetail = 106;
inline constexpr int idEtiquetteLangue = 107;

// Private messages, each posted with wParam = lParam = 0.
inline constexpr UINT wmEtat = WM_APP;         // `etat` has changed
inline constexpr UINT wmMessage = WM_APP + 1;  // `message` holds a text to show
inline constexpr UINT wmCacher = WM_APP + 2;   // the game has started: hide

// The timer of the pause between two shown display states.
inline constexpr UINT_PTR minuterieAffichage = 1;
inline constexpr UINT pauseAffichage = 100;  // ms: ten states a second at most

class fenetre : public interfaceJoueur {
public:
    HWND hwnd = nullptr;
    HWND jouer = nullptr;    // Play, idJouer
    HWND reparer = nullptr;  // Repair, idReparer
    HWND site = nullptr;     // Website, idSite
    HWND langue = nullptr;   // the language box, idLangue
    // Static texts, drawn by nobody: the window's painting shows them. The
    // status line, the detail line, and "Langue :", which names the box.
    HWND ligneEtat = nullptr;        // idLigneEtat
    HWND ligneDetail = nullptr;      // idLigneDetail
    HWND etiquetteLangue = nullptr;  // idEtiquetteLangue
    // The DPI of the window's screen, at which the layout is drawn.
    Echelle echelle;
    // Made at the window's scale when the window is created and again when
    // its DPI changes, deleted with the record.
    Police policeTitre;
    Police policeSous;
    Police policeTexte;
    Police policePetit;
    Police policeBouton;
    // The footer's, chosen at the first paint: a smaller size of
    // `policePetit` where the footer would not fit beside the language box,
    // an empty owner where `policePetit` fits.
    std::optional<Police> policePied;

    explicit fenetre(DerniereValeur<Etat>::Horloge horloge = [] { return std::chrono::steady_clock::now(); })
        : etats(std::chrono::milliseconds(pauseAffichage), std::move(horloge)) {}

    std::mutex mu;        // guards `etat` and `message`, held only to copy or replace them
    Etat etat;            // the display state shown
    std::string message;  // a text waiting for a message box; empty when none
    // The latest display state given, and whether it waits for the pause
    // between two shown states.
    DerniereValeur<Etat> etats;
    lanceur* l = nullptr;

    // The keyboard focus. `focusPose` is the control the window gave it to
    // by itself (at its activation, or when the control that had it was
    // disabled): while the focus stays there, it goes to the first enabled
    // control again at each display state, so that Play gets it back once
    // enabled. `focusGarde` had it when the window was last deactivated.
    HWND focusPose = nullptr;
    HWND focusGarde = nullptr;

    // A copy of `etat`, taken under `mu`.
    Etat etatMontre();

    // Replaces the display state and asks the window thread to show it.
    // Any thread; touches the window only through PostMessageW. Download
    // workers report every chunk they receive: the window shows a state at
    // once, then the latest of those that follow at most every
    // `pauseAffichage`, so its thread never spends its time on reports.
    void afficher(const Etat& e) override;
    // Posts wmEtat for the state on its way (`etats`); any thread.
    void posterEtat();

    // Window thread: start an update run (`complet`: the full check) or the
    // game through the controller, unless work is already running.
    void lancerVerification(bool complet);
    void lancerJeu();
    // What the background work asks, from its thread: each posts a message.
    // wmCacher; WM_CLOSE; `texte` in a message box (`message`, wmMessage).
    void cacher() override;
    void fermer() override;
    void signalerEchec(std::string texte) override;
    plateforme::PoigneeFenetre proprietaire() override;  // `hwnd`

    // Draws the client area into `dc`: all of it, or the lower panel alone
    // when `zone` (the region being repainted) lies within it.
    void peindre(HDC dc, const RECT& zone);
    void peindreCiel(HDC dc);     // `cadreCiel`: sky, sun, hills and title
    void peindrePanneau(HDC dc);  // the lower panel: the display state
    // Draws one owner-drawn button.
    void dessinerBouton(const DRAWITEMSTRUCT& item);

    // The five fonts at the window's scale.
    void creerPolices();
    // The controls, children of `hwnd`, at the window's scale, named.
    void creerControles(HINSTANCE instance);
    // Each control moved to its place at the window's scale.
    void placerControles();
    // The translated labels of the buttons and of the language box.
    void nommerControles();
    // The status and detail lines of `e` as the static texts' own.
    void exposerEtat(const Etat& e);

    // Handlers of the window procedure.
    void surPeinture();  // composed off screen, copied in one block
    void surEtat();
    void surPauseFinie();  // WM_TIMER of `minuterieAffichage`
    void surMessage();
    void surCommande(WPARAM wParam);  // by the control's identifier
    void surChoixLangue();            // a row of the language box chosen
    // The window moved to a screen of another DPI: `propose` is the outer
    // rectangle that Windows suggests for it.
    void surChangementDpi(int dpi, const RECT& propose);
    // The whole window and its buttons painted again.
    void toutRedessiner();
    void surFermeture();

    // The keyboard, window thread. Play and Repair enabled or disabled; the
    // focus leaves a control being disabled, for the first enabled one.
    void activerBoutons(bool jouerActif, bool reparerActif);
    // Where the focus goes when the window places it: `actuel` kept when it
    // is an enabled control the player chose, else the first enabled control.
    HWND focusVoulu(HWND actuel);
    void surActivation(WPARAM wParam);       // WM_ACTIVATE: the focus kept
    void surFocus();                         // WM_SETFOCUS: the focus given back to a control
    void surControleSuivant(WPARAM wParam, LPARAM lParam);  // WM_NEXTDLGCTL: Tab, Shift+Tab
    // DM_GETDEFID: the button Enter pushes, the focused one, else Play.
    LRESULT boutonParDefaut();
};

// A window record for the controller `l`, made its user interface; it must
// outlive the controller's work.
std::unique_ptr<fenetre> installerFenetre(lanceur& l);

// Creates the window of `f`, bound to it, shows it, starts the automatic
// check and runs the message loop until the window is destroyed.
void executerFenetre(fenetre& f);

// The procedure of the window class: each window reaches the record given
// at its creation.
LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The translated label of the button `id`.
std::string_view libelleBouton(int id);

// Opens `url` in the user's browser; a failure is not reported.
void ouvrirURL(std::string_view url);

// The service's web site, opened by the Website button (a build setting).
std::string_view adresseSite();

}  // namespace kavri::app
