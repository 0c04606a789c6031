// The launcher's entry point: the command line, then the text mode. The
// whole program runs on the process's first thread.
#include "KavriLauncher/console.hpp"
#include "KavriLauncher/ligne_commande.hpp"
#include "plateforme/arguments.hpp"

int main(int argc, char** argv) {
    using namespace kavri;
    const std::vector<std::string> arguments = plateforme::argumentsProcessus(argc, argv);
    auto ligne = app::analyserLigneCommande(arguments);
    if (!ligne) {
        // Where the standard error stream already goes, else to the console
        // of the program that started this one; no console is created.
        app::attacherConsole(false);
        app::ecrireErreur(ligne.error().texte);
        return ligne.error().statut;
    }
    app::attacherConsole();
    if (!ligne->console) {
        // The window is not part of this build: the text mode serves instead.
        app::ecrireErreur("kavri-launcher : pas de fenêtre dans cette version, mode texte\n");
    }
    return app::modeConsole(ligne->dossier, ligne->jouer, arguments);
}
