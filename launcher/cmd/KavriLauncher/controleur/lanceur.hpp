#pragma once
// The launcher controller: it joins the update engine to a user interface.
// It runs a whole update, turns every progress report and every outcome into
// a display state for the interface, and tells the game start what to run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KavriLauncher/controleur/envoi_bilan.hpp"
#include "KavriLauncher/controleur/travail.hpp"
#include "KavriLauncher/prerequis/installation_composants.hpp"
#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "maj/bilan.hpp"
#include "maj/client.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

// What the interface shows. `Texte` is a French source text, translated by
// the interface when shown; `Detail` is shown as it is.
struct Etat {
    std::string Texte;
    std::string Detail;
    std::int64_t Fait = 0;
    std::int64_t Total = 0;  // 0: no progress to show
    bool Octets = false;     // Fait and Total count bytes
    bool Pret = false;       // the game can be started
    bool Occupe = false;     // work in progress
    bool Erreur = false;     // Texte reports a failure
};

// A user interface: the window or the console. `afficher` is called from
// several threads at once; it keeps the latest state and returns quickly.
// The other calls come from the background work, on its thread, and ask
// what only a window does; an interface without one ignores them.
class interfaceJoueur {
public:
    virtual ~interfaceJoueur() = default;
    virtual void afficher(const Etat& etat) = 0;
    // The game has started: out of the player's way.
    virtual void cacher() {}
    // The launcher's work is over: it closes.
    virtual void fermer() {}
    // A launch failure's full text, shown in front of the player.
    virtual void signalerEchec(std::string) {}
    // The owner of what the Windows components' installation shows, or null.
    virtual plateforme::PoigneeFenetre proprietaire() { return nullptr; }
};

// How the launch watches the game it started: its exit code, or nullopt
// while it still runs after waiting that long.
using AttenteJeu = std::function<Resultat<std::optional<std::uint32_t>>(std::chrono::milliseconds)>;

// How to start the game: the manifest's launch description made local.
struct DescriptionLancement {
    std::string executable;
    std::string dossier;
    std::vector<std::string> arguments;
};

// The base URL of the update server when "kavri-launcher.ini" names none
// (a build setting).
std::string_view urlParDefaut();

class lanceur {
public:
    std::string racine;  // the game folder
    std::string exe;     // full path of the running launcher
    std::string url;     // base URL of the update server, ending with "/"
    // The update channel (empty: the default one), or why the settings name
    // none usable: then no update runs.
    Resultat<std::string> canal = std::string();
    // The download rate limit that every client shares, or none.
    std::shared_ptr<maj::LimiteDebit> limiteDebit;
    // Whether each update run sends its outcome report ("bilan=0" in the
    // settings file turns it off).
    bool bilan = true;
    // The reports on their way; the last one is waited for, within its bound,
    // when the controller goes.
    envoiBilan rapports;
    // The limit of a pre-load while the game runs: "debit-jeu=", else
    // `limiteDebit`.
    std::shared_ptr<maj::LimiteDebit> limiteJeu;
    // How long a started game must run to have started well.
    std::chrono::milliseconds delaiSurveillance{std::chrono::seconds(20)};
    interfaceJoueur* ui = nullptr;  // set once by the creator before any work
    std::vector<std::string> arguments;  // this process's, given again to its successor after a self-update

    // The time source of `signal`'s speed (tests give their own).
    std::function<std::chrono::steady_clock::time_point()> maintenant = [] { return std::chrono::steady_clock::now(); };
    // Applied to every client made by `client` (tests shorten pauses there).
    std::function<void(maj::Client&)> ajusterClient;
    // The two steps of the game launch that reach outside the controller
    // (tests give their own): the Windows components, and the game's start
    // with the way to watch it.
    std::function<Statut(const Contexte&)> preparerLancement = [this](const Contexte& ctx) {
        return preparerComposants(ctx, ui != nullptr ? ui->proprietaire() : nullptr);
    };
    std::function<Resultat<AttenteJeu>()> demarrerLancement = [this] { return demarrerSurveille(); };
    // The pre-load of the next release while the game runs (tests give their own).
    std::function<Statut(const Contexte&, const maj::Manifeste&)> prechargerPendantLeJeu =
        [this](const Contexte& ctx, const maj::Manifeste& prochain) { return precharger(ctx, prochain); };
    // The waits between `nettoyerAncien`'s attempts (empty: real ones).
    Pause pauseTentatives;

    // Start of the current transfer step: the origin of the speed. Set before
    // the workers start; read by `signal` without a lock.
    std::chrono::steady_clock::time_point debut{};

    // A new update client for one piece of work.
    maj::Client client();
    // Turns a progress report into a display state, shown at once.
    void signal(const maj::Progression& progression);
    // Deletes the executable a self-update set aside, retrying while the old
    // process may still hold it.
    void nettoyerAncien();
    // Runs a whole update and shows its outcome; true only when the launcher
    // replaced its own executable and must be started again, which a
    // cancelled run never asks.
    bool verifier(bool complet);
    // Start, in the background, an update run (`complet`: the full check)
    // followed by the restart a self-update asks, or the game launch with
    // its watch; unless work is already running, and then nothing happens.
    void lancerVerification(bool complet);
    void lancerJeu();
    // Whether the known manifest's game executable exists.
    bool jeuPresent();
    // Shows an error state; with `local`, the game installed before may
    // still be started from the installation state.
    void erreur(std::string_view texte, const kavri::Erreur& cause, bool local);
    // The manifest rebuilt from the installation state, or none.
    std::optional<maj::Manifeste> manifesteLocal();
    // The game's executable, working folder and arguments.
    Resultat<DescriptionLancement> lancement();

    // The game start: default settings, the child process, the log.
    Resultat<plateforme::Processus> demarrerJeu();
    // `demarrerJeu` without keeping the process; with a pre-load pending, the
    // process is kept and the pre-load runs until it ends or the game exits.
    Statut jouer();
    // `demarrerJeu`, its process kept to be watched.
    Resultat<AttenteJeu> demarrerSurveille();

    // Installs the Microsoft components of the DLLs the game lacks, with the
    // player's consent prompted over `fenetre`. The error's text is already translated.
    Statut preparerComposants(const Contexte& ctx, plateforme::PoigneeFenetre fenetre);
    // What the components' installation reaches of the controller.
    HoteComposants hoteComposants(plateforme::PoigneeFenetre fenetre);
    operationsComposants composants;
    // Appends one line to "kavri-launcher.log"; never fails visibly.
    template <class... A>
    void journal(std::string_view format, const A&... args) {
        journalListe(format, std::vector<Arg>{Arg(args)...});
    }
    void journalListe(std::string_view format, const std::vector<Arg>& args);
    // The full path of "kavri-launcher.log".
    std::string cheminJournal() const;

    // The next release, which the launcher pre-loads while the game runs,
    // once an update run has found one named by the served manifest.
    std::shared_ptr<const maj::Manifeste> prochainConnu();
    void retenirProchain(maj::Manifeste prochainRetenu);
    // Fetches what the update to `prochain` will download, quietly, within
    // `limiteJeu`; leaves its lines in the log.
    Statut precharger(const Contexte& ctx, const maj::Manifeste& prochain);

    // The manifest that the game start uses.
    std::shared_ptr<const maj::Manifeste> manifesteConnu();
    void retenirManifeste(maj::Manifeste manifesteRetenu);
    // Cancels the work in progress, if any.
    void annulerTravail();

private:
    void afficher(const Etat& etat);
    // The error state, playable or not.
    void montrerErreur(std::string_view texte, const kavri::Erreur& cause, bool pret);
    // The steps of `verifier`; each shows its own failure and then gives
    // nothing, or false.
    std::shared_ptr<const maj::Manifeste> chercherManifeste(const Contexte& ctx, maj::Client& clientMaj,
                                                            std::optional<maj::Etat>& etatLu, maj::Bilan& bilanRun);
    // An update run leaves two lines in the log for support: what it set
    // out to do, and how it ended, with the time and the bytes received and
    // planned since `debut`; how it ended goes to its outcome report too.
    struct DebutMiseAJour {
        std::chrono::steady_clock::time_point depart;
        std::int64_t recus = 0;
        std::int64_t prevus = 0;
    };
    DebutMiseAJour debutMiseAJour(const maj::Client& clientMaj);
    void journalFin(const Contexte& ctx, const maj::Client& clientMaj, const DebutMiseAJour& debut,
                    const Statut& issue, maj::Bilan& bilanRun);
    // How the run ended, in its outcome report.
    static void noterIssue(const Contexte& ctx, const Statut& issue, maj::Bilan& bilanRun);
    // Completes the run's report with what `clientMaj` counted since `depart`
    // and sends it, unless reports are off.
    void envoyerBilan(const maj::Client& clientMaj, maj::Bilan bilanRun,
                      std::chrono::steady_clock::time_point depart);
    bool mettreAJourJeu(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& manifesteServeur,
                        maj::Etat& etat, bool complet, maj::Bilan& bilanRun);
    // The launcher's own update; true when it was replaced.
    Resultat<bool> mettreAJourLauncher(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& m,
                                       maj::Bilan& bilanRun);
    // The package when `avecPaquet`, then the files of `plan` (of a new
    // verification after the package) and the new version in the state.
    Statut installer(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& manifesteServeur,
                     maj::Etat& etat, maj::Plan plan, bool avecPaquet);
    bool verifier(const Contexte& ctx, bool complet);
    // After a run that brought the game up to date on `servi`: the next
    // release when the served manifest flags it for a pre-load, else none.
    // A designated manifest that cannot be had is logged and leaves none:
    // the game is up to date and plays.
    void choisirProchain(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& servi);
    // The steps of one update run, its outcome noted in `bilanRun`.
    bool deroulerVerification(const Contexte& ctx, maj::Client& clientMaj, bool complet, maj::Bilan& bilanRun);

    // The background work (travaux.cpp): `travail` on the runner once reserved,
    // or an error state when it cannot start, Play usable again with `pret`.
    void demarrerTravail(std::function<void(const Contexte&)> travail, bool pret);
    void travailVerification(const Contexte& ctx, bool complet);
    void travailLancement(const Contexte& ctx);
    // Starts the launcher's successor with `arguments`.
    Statut relancer();
    // The watch of a game started with a pre-load pending: the pre-load runs
    // beside it; once the game has started well, the launcher stays until
    // the pre-load ends or the game exits, which stops it at once. Without
    // `surveiller` (the text mode), the launcher stays from the start and
    // explains no early exit of the game.
    void accompagnerJeu(const Contexte& ctx, const AttenteJeu& attente, const maj::Manifeste& suivant,
                        bool surveiller);
    // The exit of a game that closed within the watch: logged, then explained.
    void jeuFerme(std::uint32_t code);
    // A launch failure: `e` shown as an error state with Play enabled, and
    // `texte` in front of the player.
    void echouer(std::string texte, Etat e);

    std::mutex mu;  // guards `manifeste` and `prochain`
    std::shared_ptr<const maj::Manifeste> manifeste;
    std::shared_ptr<const maj::Manifeste> prochain;
    // Last: its destruction waits for the work, which uses the rest.
    executeurTravail travaux;
};

// A controller for the game folder and executable, with the language of the
// folder's "Langue.txt" and the URL, rate limits and channel of its
// "kavri-launcher.ini"; `canalLigne`, when given, is the channel instead.
std::unique_ptr<lanceur> nouveauLanceur(const std::string& racine, const std::string& exe,
                                        const std::optional<std::string>& canalLigne = std::nullopt);

// "Version N", or the manifest's label in place of the number.
std::string texteVersion(const maj::Manifeste& manifeste);
// `texteVersion`, followed by the channel when it is not the default one.
std::string texteVersionCanal(const maj::Manifeste& manifeste);
// The short text of a Windows exit code for the log and the window.
std::string texteCodeSortie(std::uint32_t code);

}  // namespace kavri::app
