/*
 * Runs the launcher without a window: it settles the game folder, lets a controller check the
 * files and turns the states it reports into lines of text. The controller reaches the display
 * through its `ui` pointer. The display keeps the latest state, which the run reads back
 * afterwards to choose the exit status and decide whether the game starts.
 */
#include "KavriLauncher/console.hpp"

#include <filesystem>

#include "KavriLauncher/langue.hpp"
#include "plateforme/chemin_utf8.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

constexpr std::chrono::milliseconds intervalleOccupe{500};

using plateforme::depuisChemin;
using plateforme::versChemin;

// The game folder as an absolute path, so that the game's executable and
// working folder stay right whatever folder the game is started in.
std::string absolu(const std::string& dossier) {
    // With an error code the call reports failure instead of throwing, and the folder is then
    // returned as given. Normalising works on the text alone: "/jeux/./a/../b" becomes "/jeux/b".
    std::error_code ec;
    auto p = std::filesystem::absolute(versChemin(dossier), ec);
    return ec ? dossier : depuisChemin(p.lexically_normal());
}

void ligneErreur(std::FILE* sortie, std::string_view texte) {
    std::string ligne = std::string(T("ERREUR :")) + " " + std::string(texte) + "\n";
    std::fwrite(ligne.data(), 1, ligne.size(), sortie);
    std::fflush(sortie);
}

}  // namespace

void consoleUI::afficher(const Etat& e) {
    // Looked up before `mu` is taken, so that the language lock is never
    // taken inside it; the view stays valid as long as `e`.
    const std::string_view texte = T(e.Texte);
    std::lock_guard verrou(mu);
    // Stored before the throttle below, so that a state whose line is skipped can still be read by
    // `etatCourant`.
    etat = e;
    const auto maintenant = std::chrono::steady_clock::now();
    // A default `dernier` means nothing was printed yet. Skipped states leave `dernier` alone:
    // after a line at 0 ms, busy states at 200 and 450 ms are dropped and one at 600 ms is
    // printed.
    if (e.Occupe && dernier != std::chrono::steady_clock::time_point{} && maintenant - dernier < intervalleOccupe)
        return;
    dernier = maintenant;
    std::string ligne = std::string(texte) + "  " + e.Detail + "\n";
    std::fwrite(ligne.data(), 1, ligne.size(), sortie_);
    std::fflush(sortie_);
}

Etat consoleUI::etatCourant() {
    std::lock_guard verrou(mu);
    return etat;
}

int modeConsole(const std::string& dossier, bool jouer, const std::vector<std::string>& arguments) {
    std::string exe;
    if (auto r = plateforme::cheminExecutable()) exe = *r;
    std::string racine = dossier;
    // Without a folder argument the executable's own folder is used, and the current one if the
    // executable's path is unknown too.
    if (racine.empty() && !exe.empty()) racine = depuisChemin(versChemin(exe).parent_path());
    racine = absolu(racine.empty() ? "." : racine);

    consoleUI ui;
    auto l = nouveauLanceur(racine, exe);
    l->ui = &ui;
    l->nettoyerAncien();

    // A true result ends this run: the new executable takes over with the same arguments, and the
    // state is not examined.
    if (l->verifier(false)) {
        std::string ligne = std::string(T("Launcher mis à jour, redémarrage…")) + "\n";
        std::fwrite(ligne.data(), 1, ligne.size(), stdout);
        std::fflush(stdout);
        auto p = plateforme::Processus::lancer(
            {.executable = exe, .arguments = arguments, .dossier = {}, .flux = plateforme::FluxStandard::herites});
        if (!p) {
            ligneErreur(stdout, p.error().texte());
            return 1;
        }
        return 0;
    }

    Etat e = ui.etatCourant();
    if (e.Erreur) ligneErreur(stdout, e.Detail);
    if (jouer && e.Pret) {
        if (auto r = l->jouer(); !r) {
            ligneErreur(stdout, r.error().texte());
            return 1;
        }
    }
    return e.Erreur ? 1 : 0;
}

}  // namespace kavri::app
