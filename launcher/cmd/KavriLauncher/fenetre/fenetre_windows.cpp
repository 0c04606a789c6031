// The window, its controls and its messages.
#include "KavriLauncher/fenetre/fenetre_windows.hpp"

#include <string>
#include <utility>

#include "KavriLauncher/demarrage/boite_windows.hpp"
#include "KavriLauncher/fenetre/dpi_windows.hpp"
#include "plateforme/windows/com.hpp"
#include "KavriLauncher/fenetre/gdi_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

namespace {

// A title bar with close and minimise boxes; no maximise box, no sizing border.
constexpr DWORD styleFenetre = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x00CA0000

// The outer rectangle of the window whose client area is the layout at
// `e`, centred on the primary screen.
RECT contourCentre(Echelle e) {
    RECT contour = rect(e(cadreFenetre));
    // The title bar and the borders have the DPI's size too.
    if (!proc::AdjustWindowRectExForDpi(&contour, styleFenetre, FALSE, 0, static_cast<UINT>(e.dpi)))
        proc::AdjustWindowRect(&contour, styleFenetre, FALSE);
    const int w = contour.right - contour.left;
    const int h = contour.bottom - contour.top;
    const int x = (proc::GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (proc::GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    return {x, y, x + w, y + h};
}

// What each control does when it reports to the window (WM_COMMAND), with
// the notification code it sent.
using Commande = void (*)(fenetre& f, unsigned notification);
constexpr std::pair<int, Commande> commandes[] = {
    {idJouer, [](fenetre& f, unsigned) { f.lancerJeu(); }},
    {idReparer, [](fenetre& f, unsigned) { f.lancerVerification(true); }},
    {idSite, [](fenetre&, unsigned) { ouvrirURL(adresseSite()); }},
    {idLangue, [](fenetre& f, unsigned notification) {
         if (notification == CBN_SELCHANGE) f.surChoixLangue();
     }},
};

// Alt+F4 pressed while one of the window's controls has the focus. Some
// controls never pass the key to the default procedure, which is what turns
// it into a close (Wine's combo box keeps every system key for itself): the
// message loop closes the window in their place.
bool fermetureDepuisUnControle(const MSG& msg, HWND fenetre) {
    return msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4 && (HIWORD(msg.lParam) & KF_ALTDOWN) != 0 &&
           msg.hwnd != fenetre && proc::IsChild(fenetre, msg.hwnd);
}

}  // namespace

std::string_view adresseSite() { return KAVRI_URL_SITE; }

std::unique_ptr<fenetre> installerFenetre(lanceur& l) {
    auto f = std::make_unique<fenetre>();
    f->l = &l;
    l.ui = f.get();
    return f;
}

void fenetre::afficher(const Etat& e) {
    if (etats.deposer(e)) posterEtat();
}

void fenetre::posterEtat() {
    // A state that another thread gave meanwhile was left to this post: it
    // is posted again. Otherwise the next `afficher` posts the state kept.
    while (!proc::PostMessageW(hwnd, wmEtat, 0, 0))
        if (!etats.renoncer()) return;
}

void executerFenetre(fenetre& f) {
    const plateforme::ApartementCom com;  // the Website button's ShellExecuteW runs on this thread
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HCURSOR curseur = proc::LoadCursorW(nullptr, MAKEINTRESOURCEW(0x7F00));  // IDC_ARROW
    HICON icone = proc::LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (icone == nullptr) icone = proc::LoadIconW(instance, L"APP");

    WNDCLASSEXW classe{};
    classe.cbSize = sizeof classe;
    classe.lpfnWndProc = wndProc;
    classe.hInstance = instance;
    classe.hIcon = icone;
    classe.hIconSm = icone;
    classe.hCursor = curseur;
    classe.lpszClassName = L"KavriLauncher";
    proc::RegisterClassExW(&classe);

    // The title is the game's name in every language. The record comes with
    // the creation: the window procedure binds it to the window. Made for
    // the layout's own size, the window is sized again for the DPI of the
    // screen it lands on before it is shown.
    RECT contour = contourCentre(f.echelle);
    f.hwnd = proc::CreateWindowExW(0, L"KavriLauncher", L"Kavri Morvane", styleFenetre, contour.left, contour.top,
                                   contour.right - contour.left, contour.bottom - contour.top, nullptr, nullptr,
                                   instance, &f);
    if (f.hwnd == nullptr) {
        boite(nullptr, T("Impossible de créer la fenêtre."), boiteErreur);
        return;
    }
    if (const int dpi = dpiDe(f.hwnd); dpi != f.echelle.dpi) {
        f.echelle = Echelle{dpi};
        contour = contourCentre(f.echelle);
        proc::SetWindowPos(f.hwnd, nullptr, contour.left, contour.top, contour.right - contour.left,
                           contour.bottom - contour.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    f.creerPolices();
    f.creerControles(instance);

    proc::EnableWindow(f.jouer, FALSE);
    proc::ShowWindow(f.hwnd, SW_SHOWNORMAL);
    proc::UpdateWindow(f.hwnd);
    f.lancerVerification(false);

    MSG msg{};
    while (static_cast<int>(proc::GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        if (fermetureDepuisUnControle(msg, f.hwnd)) {
            proc::PostMessageW(f.hwnd, WM_CLOSE, 0, 0);
            continue;
        }
        // Tab, Shift+Tab, Enter and Space among the controls.
        if (proc::IsDialogMessageW(f.hwnd, &msg)) continue;
        proc::TranslateMessage(&msg);
        proc::DispatchMessageW(&msg);
    }
}

void fenetre::surEtat() {
    const Etat e = etats.prendre();
    {
        std::lock_guard verrou(mu);
        etat = e;
    }
    exposerEtat(e);
    const RECT panneau = rect(echelle(cadrePanneau));
    proc::InvalidateRect(hwnd, &panneau, FALSE);
    activerBoutons(e.Pret && !e.Occupe, !e.Occupe);
    if (proc::SetTimer(hwnd, minuterieAffichage, pauseAffichage, nullptr) != 0) return;
    // Without a timer there is no pause: a state given meanwhile is posted
    // at once, and without one the next state is.
    if (etats.finPause()) posterEtat();
}

Etat fenetre::etatMontre() {
    std::lock_guard verrou(mu);
    return etat;
}

void fenetre::surPauseFinie() {
    proc::KillTimer(hwnd, minuterieAffichage);
    if (etats.finPause()) surEtat();
}

void fenetre::surMessage() {
    // The window may have been hidden once the game started, or minimised.
    proc::ShowWindow(hwnd, SW_RESTORE);
    proc::SetForegroundWindow(hwnd);
    std::string texte;
    {
        std::lock_guard verrou(mu);
        texte = std::exchange(message, {});
    }
    if (!texte.empty()) boite(hwnd, texte, boiteErreur);
}

void fenetre::surCommande(WPARAM wParam) {
    const int id = LOWORD(wParam);
    const unsigned notification = static_cast<unsigned>(wParam >> 16);
    for (const auto& [controle, action] : commandes)
        if (controle == id) return action(*this, notification);
}

void fenetre::surChoixLangue() {
    const auto i = static_cast<LRESULT>(proc::SendMessageW(langue, CB_GETCURSEL, 0, 0));
    if (i < 0 || static_cast<std::size_t>(i) >= langues.size()) return;
    if (auto r = choisirLangue(l->racine, std::string(langues[static_cast<std::size_t>(i)].code)); !r)
        boite(hwnd, std::string(T("Impossible d'enregistrer la langue :\n")) + r.error().texte(), boiteErreur);
    // Every translated text is drawn and named again, in the new language.
    nommerControles();
    exposerEtat(etatMontre());
    toutRedessiner();
}

void fenetre::surFermeture() {
    // The work in progress is cancelled, not waited for: the window goes at
    // once and the process ends while the tasks wind down.
    l->annulerTravail();
    proc::DestroyWindow(hwnd);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The record given to CreateWindowExW arrives with the window's first
    // creation message and is kept on the window itself: each window of the
    // class finds its own record. The messages sent before that one get the
    // default handling.
    if (message == WM_NCCREATE) {
        auto* cree = static_cast<fenetre*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        cree->hwnd = hwnd;
        proc::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cree));
    }
    auto* f = reinterpret_cast<fenetre*>(proc::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (f == nullptr) return proc::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_DESTROY:
            proc::PostQuitMessage(0);
            return 0;
        case WM_PAINT:
            f->surPeinture();
            return 0;
        case WM_CLOSE:
            f->surFermeture();
            return 0;
        case WM_ERASEBKGND:
            // Each paint covers the whole client area.
            return 1;
        case WM_DRAWITEM:
            // The static texts are drawn by the window's own painting.
            if (const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam); item.CtlType == ODT_BUTTON)
                f->dessinerBouton(item);
            return 1;
        case WM_DPICHANGED:
            f->surChangementDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_COMMAND:
            f->surCommande(wParam);
            return 0;
        case WM_ACTIVATE:
            f->surActivation(wParam);
            break;  // the default procedure gives the window the focus, which surFocus passes on
        case WM_SETFOCUS:
            f->surFocus();
            return 0;
        case WM_NEXTDLGCTL:
            f->surControleSuivant(wParam, lParam);
            return 0;
        case DM_GETDEFID:
            return f->boutonParDefaut();
        case wmEtat:
            f->surEtat();
            return 0;
        case WM_TIMER:
            if (wParam != minuterieAffichage) break;
            f->surPauseFinie();
            return 0;
        case wmMessage:
            f->surMessage();
            return 0;
        case wmCacher:
            proc::ShowWindow(hwnd, SW_HIDE);
            return 0;
        default:
            break;
    }
    return proc::DefWindowProcW(hwnd, message, wParam, lParam);
}

void ouvrirURL(std::string_view url) {
    proc::ShellExecuteW(nullptr, L"open", u16(url).get(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kavri::app
