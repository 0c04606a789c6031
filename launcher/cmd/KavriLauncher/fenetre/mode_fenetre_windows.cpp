// The window-mode start-up, on the main thread: language, single-instance
// guard, first-run installation, controller, then the window.
#include <cstdlib>

#include "KavriLauncher/demarrage/boite_windows.hpp"
#include "plateforme/windows/chemins_absolus.hpp"
#include "KavriLauncher/fenetre/dpi_windows.hpp"
#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "KavriLauncher/demarrage/installation_windows.hpp"
#include "KavriLauncher/demarrage/instance_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/fenetre/mode_fenetre.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

// `arguments` are the process's own, given again to the launcher's successor
// when it restarts after a self-update.
int modeFenetre(const LigneCommande& ligne, const std::vector<std::string>& arguments) {
    // Before the first message box: each window of the window road is drawn
    // at its screen's DPI.
    declarerSensibiliteDpi();
    auto exe = plateforme::cheminExecutable();
    if (!exe) {
        boite(nullptr, exe.error().texte(), boiteErreur);
        return 0;
    }
    const std::string dossier = ligne.dossier.empty() ? plateforme::dossierParent(*exe) : ligne.dossier;

    // The guard's and the first run's messages speak the saved language, or
    // the system's when there is no "Langue.txt" to examine.
    if (plateforme::infoFichier(cheminFichierLangue(dossier))) {
        chargerLangue(dossier);
    } else {
        adopterLangueSysteme();
    }

    if (!instanceUnique(ligne.attendre)) return 0;
    if (!installationInitiale(*exe, dossier)) return 0;

    const auto l = nouveauLanceur(dossier, *exe, ligne.canal);
    l->arguments = arguments;
    const auto f = installerFenetre(*l);
    l->nettoyerAncien();
    executerFenetre(*f);
    // Cancelled work may still be winding down on the controller's thread,
    // in the controller, the window record and the process's statics (the
    // error values, the component records, the HTTP client): the process
    // ends here, that thread abandoned on purpose and the static objects
    // never destroyed under it. Nothing is left to flush: each log line is
    // written and closed at once.
    std::_Exit(0);
}

}  // namespace kavri::app
