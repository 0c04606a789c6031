// The controller's background work: the update check, with the restart after
// a self-update, and the game launch with its 20-second watch, and the
// pre-load of the next release beside the game. One piece of
// work runs at a time: the runner's reservation is the guard, also against a
// click that reaches the window before its buttons are disabled.
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/controleur/relance.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

// How often the launcher, staying for a pre-load, looks whether the game
// has exited.
constexpr std::chrono::milliseconds trancheSurveillance{250};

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

}  // namespace

void lanceur::lancerVerification(bool complet) {
    if (!travaux.occuper()) return;
    afficher(etatTravail("Recherche des mises à jour…"));
    demarrerTravail([this, complet](const Contexte& ctx) { travailVerification(ctx, complet); }, false);
}

void lanceur::lancerJeu() {
    if (!travaux.occuper()) return;
    afficher(etatTravail("Vérification des composants Windows…"));
    demarrerTravail([this](const Contexte& ctx) { travailLancement(ctx); }, true);
}

void lanceur::demarrerTravail(std::function<void(const Contexte&)> travail, bool pret) {
    try {
        travaux.executer(std::move(travail));
    } catch (const std::system_error& cause) {
        // The work could not even start: Repair is usable again, and Play
        // too when the game could be started before.
        Etat e = etatErreur("Le launcher n'a pas pu démarrer cette opération.", cause.what());
        e.Pret = pret;
        afficher(e);
    }
}

// Starts the launcher's successor with this process's arguments; it waits,
// through the single-instance guard, until this one has gone.
Statut lanceur::relancer() {
    auto successeur = plateforme::Processus::lancer({.executable = exe,
                                                     .arguments = argsRelance(arguments),
                                                     .dossier = racine,
                                                     .flux = plateforme::FluxStandard::nul});
    if (!successeur) return echec(successeur.error());
    return {};
}

void lanceur::travailVerification(const Contexte& ctx, bool complet) {
    // True: the launcher's executable has just been replaced.
    if (!verifier(ctx, complet)) return;
    if (auto r = relancer(); !r) {
        afficher(etatErreur("Relancez le launcher pour terminer sa mise à jour.", r.error().texte()));
        return;
    }
    if (ui != nullptr) ui->fermer();
}

Resultat<AttenteJeu> lanceur::demarrerSurveille() {
    auto jeu = demarrerJeu();
    if (!jeu) return echec(jeu.error());
    auto processus = std::make_shared<plateforme::Processus>(std::move(*jeu));
    return AttenteJeu([processus](std::chrono::milliseconds duree) { return processus->attendre(duree); });
}

void lanceur::echouer(std::string texte, Etat e) {
    e.Pret = true;
    e.Erreur = true;
    afficher(e);
    if (ui != nullptr) ui->signalerEchec(std::move(texte));
}

void lanceur::jeuFerme(std::uint32_t code) {
    const std::string sortie = texteCodeSortie(code);
    journal("le jeu s'est fermé tout de suite : %s", sortie);
    echouer(fmt(T("Le jeu s'est fermé juste après son lancement (%s).\n\nVérifiez que votre antivirus n'a pas "
                  "bloqué ou mis en quarantaine un fichier du jeu, puis cliquez sur Réparer.\n\nDétails : %s"),
                sortie, cheminJournal()),
            etatErreur("Le jeu s'est fermé juste après son lancement.", sortie));
}

void lanceur::travailLancement(const Contexte& ctx) {
    // The Microsoft components of the DLLs that the game lacks.
    if (auto r = preparerLancement(ctx); !r) {
        // Cancelled: the window is closing, nothing to report.
        if (!ctx.annule()) echouer(r.error().texte(), etatErreur("Impossible de lancer le jeu.", r.error().texte()));
        return;
    }
    // The window closed while the components were checked: no game.
    if (ctx.annule()) return;
    afficher(etatTravail("Lancement du jeu…"));
    auto attente = demarrerLancement();
    if (!attente) {
        echouer(std::string(T("Impossible de lancer le jeu :\n")) + attente.error().texte(),
                etatErreur("Impossible de lancer le jeu.", attente.error().texte()));
        return;
    }
    if (ui != nullptr) ui->cacher();
    if (auto suivant = prochainConnu()) {
        accompagnerJeu(ctx, *attente, *suivant, true);
        return;
    }

    // The game's end or the end of the watch, whichever comes first.
    auto issue = (*attente)(delaiSurveillance);
    if (issue && !issue->has_value()) {
        journal("jeu toujours ouvert après 20 s : le launcher se ferme");
        if (ui != nullptr) ui->fermer();
        return;
    }
    // Without a process state, the code is the one Windows gives to none.
    jeuFerme(issue ? **issue : 0xFFFFFFFFu);
}

void lanceur::accompagnerJeu(const Contexte& ctx, const AttenteJeu& attente, const maj::Manifeste& suivant,
                             bool surveiller) {
    const Contexte arret = ctx.enfant();
    std::atomic<bool> fini{false};
    std::jthread fond;
    try {
        fond = std::jthread([&] {
            (void)prechargerPendantLeJeu(arret, suivant);
            fini = true;
        });
    } catch (const std::system_error& cause) {
        journal("préchargement impossible : %s", cause.what());
        fini = true;
    }
    auto issue = attente(surveiller ? delaiSurveillance : std::chrono::milliseconds(0));
    const bool demarre = issue && !issue->has_value();
    if (demarre) {
        if (surveiller) journal("jeu toujours ouvert après 20 s : le launcher reste pour le préchargement");
        while (!fini && !ctx.annule()) {
            issue = attente(trancheSurveillance);
            if (!issue || issue->has_value()) break;
        }
        if (!fini) journal("le jeu s'est fermé : le préchargement s'arrête");
    }
    // Every byte received so far stays for the next run.
    arret.annuler();
    if (fond.joinable()) fond.join();
    if (!surveiller) return;
    if (demarre) {
        if (ui != nullptr) ui->fermer();
        return;
    }
    jeuFerme(issue ? **issue : 0xFFFFFFFFu);
}

}  // namespace kavri::app
