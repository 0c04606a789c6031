// The window's background work: the update check (with the restart after a
// self-update) and the game launch with its 20-second watch. Only one piece
// of work runs at a time: the test-and-set of `Occupe` under the window's
// lock, on the window thread, is the guard.
#include <chrono>
#include <system_error>
#include <thread>

#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/procedures.hpp"
#include "KavriLauncher/controleur/relance.hpp"
#include "commun/contexte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

// A game still running after this long has started well: the launcher closes.
constexpr std::chrono::milliseconds delaiSurveillance{20000};

// A display state of work in progress.
Etat etatTravail(std::string texte) {
    Etat e;
    e.Texte = std::move(texte);
    e.Occupe = true;
    return e;
}

// A display state of a failure, with its detail.
Etat etatErreur(std::string texte, std::string detail) {
    Etat e;
    e.Texte = std::move(texte);
    e.Detail = std::move(detail);
    e.Erreur = true;
    return e;
}

// The work could not even start: shown as an error with Repair usable
// again, and Play too when the game could be started before (`pret`).
void tacheImpossible(fenetre& f, const std::system_error& cause, bool pret) {
    Etat e = etatErreur("Le launcher n'a pas pu démarrer cette opération.", cause.what());
    e.Pret = pret;
    f.afficher(e);
}

// Starts the launcher's successor with this process's arguments; it waits,
// through the single-instance guard, until this one has gone.
Statut relancer(const lanceur& l, const std::vector<std::string>& arguments) {
    auto successeur = plateforme::Processus::lancer({.executable = l.exe,
                                                     .arguments = argsRelance(arguments),
                                                     .dossier = l.racine,
                                                     .flux = plateforme::FluxStandard::nul});
    if (!successeur) return echec(successeur.error());
    return {};
}

void tacheVerification(fenetre& f, bool complet) {
    // True: the launcher's executable has just been replaced.
    if (!f.l->verifier(complet)) return;
    if (auto r = relancer(*f.l, f.arguments); !r) {
        f.afficher(etatErreur("Relancez le launcher pour terminer sa mise à jour.", r.error().texte()));
        return;
    }
    proc::PostMessageW(f.hwnd, WM_CLOSE, 0, 0);
}

// The exit of a game that closed within the watch: logged, then explained.
void jeuFerme(fenetre& f, std::uint32_t code) {
    const std::string sortie = texteCodeSortie(code);
    f.l->journal("le jeu s'est fermé tout de suite : %s", sortie);
    std::string journal;
    plateforme::joindreChemin(journal, f.l->racine, "kavri-launcher.log");
    f.echouer(fmt(T("Le jeu s'est fermé juste après son lancement (%s).\n\nVérifiez que votre antivirus n'a pas "
                    "bloqué ou mis en quarantaine un fichier du jeu, puis cliquez sur Réparer.\n\nDétails : %s"),
                  sortie, journal),
              etatErreur("Le jeu s'est fermé juste après son lancement.", sortie));
}

void tacheLancement(fenetre& f) {
    // The cancel function lets the window's closing stop the work; it is
    // called when the task ends, on every way out.
    struct FinTravail {
        Contexte ctx;
        ~FinTravail() { ctx.annuler(); }
    } fin;
    f.l->retenirAnnulation([ctx = fin.ctx] { ctx.annuler(); });

    // The Microsoft components of the DLLs that the game lacks, with the
    // window as the owner of what the installation shows.
    if (auto r = f.l->preparerComposants(fin.ctx, f.hwnd); !r) {
        // Cancelled: the window is closing, nothing to report.
        if (!fin.ctx.annule())
            f.echouer(r.error().texte(), etatErreur("Impossible de lancer le jeu.", r.error().texte()));
        return;
    }
    // The window closed while the components were checked: no game.
    if (fin.ctx.annule()) return;
    f.afficher(etatTravail("Lancement du jeu…"));
    auto jeu = f.l->demarrerJeu();
    if (!jeu) {
        f.echouer(std::string(T("Impossible de lancer le jeu :\n")) + jeu.error().texte(),
                  etatErreur("Impossible de lancer le jeu.", jeu.error().texte()));
        return;
    }
    proc::PostMessageW(f.hwnd, wmCacher, 0, 0);

    // The game's end or the end of the watch, whichever comes first.
    auto issue = jeu->attendre(delaiSurveillance);
    if (issue && !issue->has_value()) {
        f.l->journal("jeu toujours ouvert après 20 s : le launcher se ferme");
        proc::PostMessageW(f.hwnd, WM_CLOSE, 0, 0);
        return;
    }
    // Without a process state, the code is the one Windows gives to none.
    jeuFerme(f, issue ? **issue : 0xFFFFFFFFu);
}

}  // namespace

void fenetre::lancerVerification(bool complet) {
    {
        std::lock_guard verrou(mu);
        if (etat.Occupe) return;
        etat.Occupe = true;
        etat.Pret = false;
    }
    afficher(etatTravail("Recherche des mises à jour…"));
    try {
        std::thread([this, complet] { tacheVerification(*this, complet); }).detach();
    } catch (const std::system_error& e) {
        tacheImpossible(*this, e, false);
    }
}

void fenetre::lancerJeu() {
    {
        std::lock_guard verrou(mu);
        if (etat.Occupe) return;
        etat.Occupe = true;
    }
    afficher(etatTravail("Vérification des composants Windows…"));
    try {
        std::thread([this] { tacheLancement(*this); }).detach();
    } catch (const std::system_error& e) {
        tacheImpossible(*this, e, true);
    }
}

void fenetre::echouer(std::string texte, Etat e) {
    e.Pret = true;
    e.Erreur = true;
    afficher(e);
    {
        std::lock_guard verrou(mu);
        message = std::move(texte);
    }
    proc::PostMessageW(hwnd, wmMessage, 0, 0);
}

}  // namespace kavri::app
