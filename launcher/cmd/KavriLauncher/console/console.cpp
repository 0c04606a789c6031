/*
 * Runs one update as text. The controller reports its states to the console interface, which
 * prints them as lines; the run then reads the latest state back to decide whether to start the
 * game and which exit status to give. Both printing entry points take `mu`, and the private
 * helpers count on it being held.
 */
#include "KavriLauncher/console/console.hpp"

#include "KavriLauncher/langues/langue.hpp"
#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "commun/encodage.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

std::string ligneErreur(std::string_view texte) { return std::string(T("ERREUR :")) + " " + std::string(texte) + "\n"; }

}  // namespace

void consoleUI::afficher(const Etat& e) {
    std::lock_guard verrou(mu);
    if (e.Occupe) {
        if (etats.deposer(e)) ecrireEtat(etats.prendre());
        return;
    }
    // Must come before the deposit, which puts `e` in the place of the busy state held back.
    ecrireRetenue();
    // The answer is ignored: a state that is not busy is printed however recent the last line.
    etats.deposer(e);
    ecrireEtat(etats.prendre());
}

// Adds no newline: `texte` must bring its own.
void consoleUI::ligne(std::string_view texte) {
    std::lock_guard verrou(mu);
    ecrireRetenue();
    ecrire_(texte);
}

void consoleUI::ecrireRetenue() {
    if (auto retenu = etats.retenue()) ecrireEtat(*retenu);
}

void consoleUI::ecrireEtat(const Etat& e) {
    std::string ligne(T(e.Texte));
    ligne += "  ";
    ligne += e.Detail;
    ligne += '\n';
    ecrire_(ligne);
}

Etat consoleUI::etatCourant() { return etats.courante(); }

int modeConsole(const LigneCommande& ligne, const std::vector<std::string>& arguments) {
    std::string exe;
    if (auto r = plateforme::cheminExecutable()) exe = *r;

    // Declared before the controller, which points to it, so that it is destroyed last.
    consoleUI ui;
    auto l = nouveauLanceur(dossierDuJeu(ligne.dossier, exe), exe, ligne.canal);
    l->ui = &ui;
    return executerModeConsole(*l, ui, ligne.jouer, arguments);
}

int executerModeConsole(lanceur& controleur, consoleUI& ui, bool jouer, const std::vector<std::string>& arguments) {
    controleur.nettoyerAncien();

    if (controleur.verifier(false)) {
        ui.ligne(std::string(T("Launcher mis à jour, redémarrage…")) + "\n");
        auto p = plateforme::Processus::lancer({.executable = controleur.exe,
                                                .arguments = arguments,
                                                .dossier = {},
                                                .flux = plateforme::FluxStandard::herites});
        if (!p) {
            ui.ligne(ligneErreur(p.error().texte()));
            return 1;
        }
        // Tells only that the new launcher started, not how its own run ends.
        return 0;
    }

    // A copy taken before the game starts: states shown during `jouer` do not change the exit
    // status.
    Etat e = ui.etatCourant();
    if (e.Erreur) ui.ligne(ligneErreur(e.Detail));
    if (jouer && e.Pret) {
        ui.ligne(std::string(T("Lancement du jeu…")) + "\n");
        if (auto r = controleur.jouer(); !r) {
            ui.ligne(ligneErreur(r.error().texte()));
            return 1;
        }
    }
    return e.Erreur ? 1 : 0;
}

}  // namespace kavri::app
