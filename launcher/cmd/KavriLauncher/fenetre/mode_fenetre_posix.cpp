/*
 * Calls attacherConsole before the notice goes out through ecrireErreur, then hands both arguments
 * to text mode and returns its status unchanged.
 */
#include "KavriLauncher/console/console.hpp"
#include "KavriLauncher/fenetre/mode_fenetre.hpp"
#include "plateforme/flux_standard.hpp"

namespace kavri::app {

int modeFenetre(const LigneCommande& ligne, const std::vector<std::string>& arguments) {
    plateforme::attacherConsole();
    plateforme::ecrireErreur("kavri-launcher : pas de fenêtre dans cette version, mode texte\n");
    return modeConsole(ligne, arguments);
}

}  // namespace kavri::app
