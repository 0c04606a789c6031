// The launcher's entry point: the command line, then the text mode or the
// window road. The whole program runs on the process's first thread.
#include "KavriLauncher/console.hpp"
#include "KavriLauncher/ligne_commande.hpp"
#include "KavriLauncher/mode_fenetre.hpp"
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
    if (!ligne->console) return app::modeFenetre(*ligne, arguments);
    app::attacherConsole();
    return app::modeConsole(ligne->dossier, ligne->jouer, arguments);
}
