// The launcher's entry point: the command line, then the support report, the
// text mode or the window road. Both start here on the process's first thread, which then
// runs the window's messages or the text mode's output; the work itself
// (checks, downloads, the game's start) runs on threads of its own.
#include "KavriLauncher/console/console.hpp"
#include "KavriLauncher/controleur/diagnostic.hpp"
#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "KavriLauncher/fenetre/mode_fenetre.hpp"
#include "plateforme/arguments.hpp"
#include "plateforme/flux_standard.hpp"

int main(int argc, char** argv) {
    using namespace kavri;
    std::vector<std::string> arguments = plateforme::argumentsProcessus(argc, argv);
    auto ligne = app::analyserLigneCommande(arguments);
    if (!ligne) {
        // Where the standard error stream already goes, else to the console
        // of the program that started this one; no console is created.
        plateforme::attacherConsole(false);
        plateforme::ecrireErreur(ligne.error().texte);
        return ligne.error().statut;
    }
    // An absolute folder for both roads: the successor of a self-update runs
    // in the game folder, where a relative one would name another folder, and
    // the messages give the full path. Its arguments carry the same folder.
    if (!ligne->dossier.empty()) {
        ligne->dossier = app::dossierAbsolu(ligne->dossier);
        arguments = app::avecDossier(std::move(arguments), *ligne);
    }
    if (ligne->diagnostic) {
        plateforme::attacherConsole();
        return app::modeDiagnostic(ligne->dossier, ligne->canal);
    }
    if (!ligne->console) return app::modeFenetre(*ligne, arguments);
    plateforme::attacherConsole();
    return app::modeConsole(*ligne, arguments);
}
