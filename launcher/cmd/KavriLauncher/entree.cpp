// The launcher's entry point: the command line, then the text mode. The
// whole program runs on the process's first thread.
#include <cstdio>

#include "KavriLauncher/console.hpp"
#include "KavriLauncher/ligne_commande.hpp"
#include "plateforme/arguments.hpp"

int main(int argc, char** argv) {
    using namespace kavri;
    const std::vector<std::string> arguments = plateforme::argumentsProcessus(argc, argv);
    auto ligne = app::analyserLigneCommande(arguments);
    if (!ligne) {
        // Before any console exists: the usage goes where the standard error
        // stream already goes.
        std::fwrite(ligne.error().texte.data(), 1, ligne.error().texte.size(), stderr);
        std::fflush(stderr);
        return ligne.error().statut;
    }
    app::attacherConsole();
    if (!ligne->console) {
        // The window is not part of this build: the text mode serves instead.
        std::fputs("kavri-launcher : pas de fenêtre dans cette version, mode texte\n", stderr);
        std::fflush(stderr);
    }
    return app::modeConsole(ligne->dossier, ligne->jouer, arguments);
}
