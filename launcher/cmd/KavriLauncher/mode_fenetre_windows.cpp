// The window-mode start-up, on the main thread: language, single-instance
// guard, first-run installation, controller, then the window.
#include <cstdio>
#include <memory>

#include "KavriLauncher/boite_windows.hpp"
#include "KavriLauncher/chemins_windows.hpp"
#include "KavriLauncher/console.hpp"
#include "KavriLauncher/installation_windows.hpp"
#include "KavriLauncher/instance_windows.hpp"
#include "KavriLauncher/langue.hpp"
#include "KavriLauncher/lanceur.hpp"
#include "KavriLauncher/mode_fenetre.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

// Until the launcher has its window, the window road ends in the text mode.
int fenetreProvisoire(const std::string& dossier, const std::vector<std::string>& arguments) {
    attacherConsole();
    std::fputs("kavri-launcher : pas encore de fenêtre, mode texte\n", stderr);
    std::fflush(stderr);
    (void)modeConsole(dossier, false, arguments);
    return 0;
}

}  // namespace

int modeFenetre(const LigneCommande& ligne, const std::vector<std::string>& arguments) {
    auto exe = plateforme::cheminExecutable();
    if (!exe) {
        boite(nullptr, exe.error().texte(), boiteErreur);
        return 0;
    }
    const std::string dossier = ligne.dossier.empty() ? std::string(dossierDe(*exe)) : ligne.dossier;

    // The guard's and the first run's messages speak the saved language, or
    // the system's when there is no "Langue.txt" to examine.
    if (plateforme::infoFichier(cheminFichierLangue(dossier))) {
        chargerLangue(dossier);
    } else {
        adopterLangueSysteme();
    }

    if (!instanceUnique(ligne.attendre)) return 0;
    if (!installationInitiale(*exe, dossier)) return 0;

    std::unique_ptr<lanceur> l = nouveauLanceur(dossier, *exe);
    // The window record becomes the controller's interface here.
    l->nettoyerAncien();
    return fenetreProvisoire(dossier, arguments);
}

}  // namespace kavri::app
