// The launcher's window alone, for the window tests under Wine: a controller
// for the folder given after -dossier (else the executable's), then the
// window and its message loop.
#include <string>

#include "KavriLauncher/fenetre_windows.hpp"
#include "plateforme/arguments.hpp"
#include "plateforme/processus.hpp"

int main(int argc, char** argv) {
    using namespace kavri;
    const std::vector<std::string> arguments = plateforme::argumentsProcessus(argc, argv);
    auto exe = plateforme::cheminExecutable();
    if (!exe) return 1;
    std::string dossier = exe->substr(0, exe->find_last_of("\\/"));
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-dossier") dossier = arguments[i + 1];
    auto l = app::nouveauLanceur(dossier, *exe);
    app::fenetre& f = app::installerFenetre(*l);
    l->nettoyerAncien();
    app::executerFenetre(f);
    // The tasks still winding down may use the controller: it is not destroyed.
    (void)l.release();
    return 0;
}
