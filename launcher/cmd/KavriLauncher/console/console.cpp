#include "KavriLauncher/console/console.hpp"

#include "KavriLauncher/langues/langue.hpp"
#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "commun/encodage.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

constexpr std::chrono::milliseconds intervalleOccupe{500};

std::string ligneErreur(std::string_view texte) { return std::string(T("ERREUR :")) + " " + std::string(texte) + "\n"; }

}  // namespace

void ecrire(const FluxTexte& flux, std::string_view texte) {
    if (!flux.console) {
        if (flux.ecrireOctets) flux.ecrireOctets(texte);
        return;
    }
    if (!flux.ecrireUtf16) return;
    const std::u16string utf16 = utf8VersUtf16(texte);
    std::u16string_view reste = utf16;
    while (!reste.empty()) {
        std::size_t n = std::min(reste.size(), pieceConsole);
        // A surrogate pair stays in one piece.
        if (n < reste.size() && reste[n - 1] >= 0xD800 && reste[n - 1] <= 0xDBFF) --n;
        flux.ecrireUtf16(reste.substr(0, n));
        reste.remove_prefix(n);
    }
}

void ecrireSortie(std::string_view texte) { ecrire(fluxSortie(), texte); }
void ecrireErreur(std::string_view texte) { ecrire(fluxErreur(), texte); }

void consoleUI::afficher(const Etat& e) {
    // Looked up before `mu` is taken, so that the language lock is never
    // taken inside it; the view stays valid as long as `e`.
    const std::string_view texte = T(e.Texte);
    std::lock_guard verrou(mu);
    etat = e;
    const auto maintenant = maintenant_();
    if (e.Occupe && dernier != std::chrono::steady_clock::time_point{} && maintenant - dernier < intervalleOccupe) {
        // Kept whole, its capacity reused: this runs for every report.
        retenue.assign(texte);
        retenue += "  ";
        retenue += e.Detail;
        retenue += '\n';
        return;
    }
    if (e.Occupe)
        retenue.clear();
    else
        ecrireRetenue();
    dernier = maintenant;
    std::string ligne = std::string(texte) + "  " + e.Detail + "\n";
    ecrire_(ligne);
}

void consoleUI::ligne(std::string_view texte) {
    std::lock_guard verrou(mu);
    ecrireRetenue();
    ecrire_(texte);
}

void consoleUI::ecrireRetenue() {
    if (retenue.empty()) return;
    ecrire_(retenue);
    retenue.clear();
}

Etat consoleUI::etatCourant() {
    std::lock_guard verrou(mu);
    return etat;
}

int modeConsole(const std::string& dossier, bool jouer, const std::vector<std::string>& arguments) {
    std::string exe;
    if (auto r = plateforme::cheminExecutable()) exe = *r;
    std::string racine = dossier;
    if (racine.empty()) racine = exe.empty() ? dossierAbsolu(".") : plateforme::dossierParent(exe);

    consoleUI ui;
    auto l = nouveauLanceur(racine, exe);
    l->ui = &ui;
    return executerModeConsole(*l, ui, jouer, arguments);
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
        return 0;
    }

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
