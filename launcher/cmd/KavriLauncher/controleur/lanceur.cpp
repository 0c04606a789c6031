/*
 * Runs one update check from start to end and keeps what the rest of the launcher needs to start
 * the game. nouveauLanceur turns the settings file into a controller; verifier then fetches the
 * manifest, replaces the launcher if its content differs, brings the game files up to the manifest
 * and picks a version to pre-load. The launcher comes before the game, so that a replaced launcher
 * can be restarted before it touches game files. Progress and errors go to the window through
 * afficher, the begin and end lines to the log, and the figures gathered in a maj::Bilan to the
 * outcome report. The current and the next manifest are shared between threads as const pointers,
 * read and replaced under `mu`.
 */
#include "KavriLauncher/controleur/lanceur.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include "KavriLauncher/controleur/fichier_ini.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "KavriLauncher/langues/mesures.hpp"
#include "commun/adresse.hpp"
#include "commun/contexte.hpp"
#include "commun/date_utc.hpp"
#include "commun/texte.hpp"
#include "maj/cle.hpp"
#include "maj/crypto.hpp"
#include "maj/morceaux/assemblage.hpp"
#include "maj/paquet.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::app {

// Settings apply in layers: the built-in address first, then kavri-launcher.ini, then the channel
// of the command line. When the file cannot be read, or is larger than tailleMaxFichierIni, its
// whole block is skipped and the built-in address stays.
std::unique_ptr<lanceur> nouveauLanceur(const std::string& racine, const std::string& exe,
                                        const std::optional<std::string>& canalLigne) {
    auto l = std::make_unique<lanceur>();
    l->racine = racine;
    l->exe = exe;
    l->url = std::string(urlParDefaut());
    chargerLangue(racine);
    if (auto ini = plateforme::lireFichier(plateforme::joindreChemin(racine, "kavri-launcher.ini"), tailleMaxFichierIni)) {
        l->url = urlDuFichierIni(*ini, l->url);
        // 0 stands for no limit, so no limiter is made for it; signal tests the pointer to know
        // whether a limit exists.
        if (std::int64_t debit = debitDuFichierIni(*ini); debit > 0)
            l->limiteDebit = std::make_shared<maj::LimiteDebit>(debit);
        // An invalid channel name is kept as an error rather than reported here: verifier shows it
        // later and refuses to update.
        l->canal = canalDuFichierIni(*ini);
        l->bilan = bilanDuFichierIni(*ini);
        if (auto jeu = debitJeuDuFichierIni(*ini)) {
            // An explicit 0 lifts the limit for pre-loads alone. With "debit=2M" and
            // "debit-jeu=0", an update is held to 2097152 bytes per second and a pre-load has no
            // limiter.
            if (*jeu > 0) l->limiteJeu = std::make_shared<maj::LimiteDebit>(*jeu);
        } else {
            // Without a usable "debit-jeu=" line both settings point to the same limiter object,
            // not to two limiters of equal rate.
            l->limiteJeu = l->limiteDebit;
        }
    }
    // Comes after the settings file so that it wins, even over a channel there that was an error.
    if (canalLigne) l->canal = *canalLigne;
    return l;
}

// Makes a new engine client on each call, so byte counts and what a client saw of a deployment
// belong to one run. The progress callback holds `this`: the controller must outlive the client.
maj::Client lanceur::client() {
    maj::Client c;
    c.URL = url;
    c.Racine = racine;
    c.Cle = maj::CleIntegree();
    c.Jeu = std::string(maj::JeuIntegre());
    // An invalid channel becomes the default one here, which still lets manifesteLocal read the
    // installed state. verifier has to test `canal` itself before it fetches anything.
    c.Canal = canal.value_or(std::string());
    c.Paralle = 8;
    c.NomLauncher = plateforme::nomFichier(exe);
    c.Signal = [this](const maj::Progression& p) { signal(p); };
    c.Limite = limiteDebit;
    // Last on purpose: the hook sees the finished client and can override any field set above.
    if (ajusterClient) ajusterClient(c);
    return c;
}

void lanceur::afficher(const Etat& etat) {
    // Without a window or console attached, states are dropped, so the callers need no test of
    // their own.
    if (ui == nullptr) return;
    // The detail may quote an address of the server or of a proxy, or an
    // error that does: shown without credentials, in the window as in the console.
    Etat montre = etat;
    montre.Detail = sansIdentifiants(etat.Detail);
    ui->afficher(montre);
}

// Turns a progress step of the engine into a display state. For byte counts it adds the average
// speed and the time left, both reckoned from `debut`, which installer sets before each download
// phase; any other count is shown as plain numbers.
void lanceur::signal(const maj::Progression& progression) {
    Etat e;
    e.Texte = progression.Etape;
    e.Fait = progression.Fait;
    e.Total = progression.Total;
    e.Occupe = true;
    if (maj::compteOctets(progression.Type)) {
        e.Octets = true;
        e.Detail = fmt("%s / %s", taille(progression.Fait), taille(progression.Total));
        double ecoule = std::chrono::duration<double>(maintenant() - debut).count();
        // The first second gives no useful average. Requiring some bytes also keeps the speed
        // above zero, since the time left is divided by it.
        if (ecoule > 1.0 && progression.Fait > 0) {
            // Example: 30 MiB of 100 after 10 s gives 3 MiB/s and about 23 s left; with a limit of
            // 2 MiB/s the speed is cut to 2 and the 70 MiB left take 35 s.
            double vitesse = static_cast<double>(progression.Fait) / ecoule;
            // Bytes that a resumed transfer already had, or the first burst,
            // make the average run ahead of a rate limit that the rest will
            // keep to.
            if (limiteDebit) vitesse = std::min(vitesse, static_cast<double>(limiteDebit->octetsParSeconde()));
            e.Detail += "  ·  " + texteVitesse(vitesse);
            double reste = static_cast<double>(progression.Total - progression.Fait) / vitesse;
            // Nothing is left once all bytes are there, and the time is then omitted rather than
            // shown as zero.
            if (reste > 0) e.Detail += "  ·  " + duree(reste);
        }
    } else if (progression.Total > 0) {
        // "%d / %d", without the formatter: this runs once per file verified.
        e.Detail = std::to_string(progression.Fait) + " / " + std::to_string(progression.Total);
    }
    afficher(e);
}

// Deletes the executable's ".ancien" neighbour. Windows refuses to delete a program that is still
// running, so the attempts are spread out to let it end.
void lanceur::nettoyerAncien() {
    if (exe.empty()) return;
    const std::string ancien = exe + ".ancien";
    // Twenty attempts, a quarter of a second apart.
    std::array<std::chrono::milliseconds, 19> pauses;
    // Nineteen pauses make twenty attempts, which adds up to at most 4.75 s of waiting.
    pauses.fill(std::chrono::milliseconds(250));
    (void)avecTentatives(
        Contexte(), pauses,
        [&](int) -> Statut {
            auto r = plateforme::supprimer(ancien);
            // A missing file counts as success, so the usual start, with nothing to clean, ends at
            // the first attempt.
            if (r || plateforme::estAbsent(r.error())) return {};
            return r;
        },
        {}, pauseTentatives);
}

// The caller gets its own reference: the manifest it holds stays valid and unchanged even if
// another thread replaces the known one meanwhile.
std::shared_ptr<const maj::Manifeste> lanceur::manifesteConnu() {
    std::lock_guard verrou(mu);
    return manifeste;
}

void lanceur::retenirManifeste(maj::Manifeste manifesteRetenu) {
    // Built before the lock is taken, so that readers wait for a pointer assignment and not for an
    // allocation.
    auto partage = std::make_shared<const maj::Manifeste>(std::move(manifesteRetenu));
    std::lock_guard verrou(mu);
    manifeste = std::move(partage);
}

// Null when no version is to be pre-loaded. jouer relies on this to choose between starting the
// game alone and starting it with a pre-load beside it.
std::shared_ptr<const maj::Manifeste> lanceur::prochainConnu() {
    std::lock_guard verrou(mu);
    return prochain;
}

void lanceur::retenirProchain(maj::Manifeste prochainRetenu) {
    auto partage = std::make_shared<const maj::Manifeste>(std::move(prochainRetenu));
    std::lock_guard verrou(mu);
    prochain = std::move(partage);
}

Statut lanceur::precharger(const Contexte& ctx, const maj::Manifeste& suivant) {
    maj::Client c = client();
    // The window is hidden and the text mode says no more while the game runs.
    c.Signal = nullptr;
    // Replaces the ordinary limiter set by client(); a null pointer here means that the pre-load
    // runs unlimited.
    c.Limite = limiteJeu;
    journal("début du préchargement de la version %d", suivant.Version);
    const DebutMiseAJour debutPrechargement = debutMiseAJour(c);
    Statut issue = c.Precharger(ctx, suivant, c.LireEtat());
    const double secondes = std::chrono::duration<double>(maintenant() - debutPrechargement.depart).count();
    // Cancellation is tested before the error text, since a cancelled run also ends in an error
    // and would otherwise be logged as a failure.
    const std::string fin = issue ? "terminé" : ctx.annule() ? "interrompu" : "échec : " + issue.error().texte();
    journal("fin du préchargement en %.1f s, %d octets reçus : %s", secondes,
            c.octetsRecus() - debutPrechargement.recus, fin);
    return issue;
}

void lanceur::annulerTravail() { travaux.annulerTravail(); }

// Checks that the launch executable exists, nothing more: damaged or missing data files do not
// make this false. Without a known manifest the executable's path is unknown, hence false.
bool lanceur::jeuPresent() {
    auto m = manifesteConnu();
    if (!m) return false;
    return plateforme::existe(plateforme::joindreChemin(racine, m->Lancer.Exe));
}

Resultat<DescriptionLancement> lanceur::lancement() {
    auto m = manifesteConnu();
    if (!m) return echec(std::string(T("jeu non installé")));
    DescriptionLancement d;
    d.executable = plateforme::joindreChemin(racine, m->Lancer.Exe);
    // An empty working folder means the game folder, not the executable's own. With the executable
    // "bin/jeu.exe" under "C:/Kavri", the game starts in "C:/Kavri".
    d.dossier = m->Lancer.Dossier.empty() ? racine : plateforme::joindreChemin(racine, m->Lancer.Dossier);
    d.arguments = m->Lancer.Arguments;
    return d;
}

// Rebuilds from the state file just enough of a manifest to start the installed game when the
// server's cannot be used. It lists no files, so it must not serve as the basis of a check or an
// update.
std::optional<maj::Manifeste> lanceur::manifesteLocal() {
    maj::Etat etat = client().LireEtat();
    if (!etat.Lancer) return std::nullopt;
    // The state file is read from the game folder, where it can be edited or damaged: a launch
    // path that CheminSur refuses makes the whole fallback unavailable.
    if (!maj::CheminSur(etat.Lancer->Exe)) return std::nullopt;
    if (!etat.Lancer->Dossier.empty() && !maj::CheminSur(etat.Lancer->Dossier)) return std::nullopt;
    maj::Manifeste m;
    m.Version = etat.Version;
    m.Libelle = etat.Libelle;
    m.Lancer = *etat.Lancer;
    return m;
}

void lanceur::montrerErreur(std::string_view texte, const kavri::Erreur& cause, bool pret) {
    Etat etat;
    etat.Texte = texte;
    etat.Detail = cause.texte();
    etat.Erreur = true;
    etat.Pret = pret;
    afficher(etat);
}

// With `local`, the installed version's manifest replaces the known one and the game is offered if
// its executable exists. Without it the known manifest is left alone and the state is shown as not
// ready to play.
void lanceur::erreur(std::string_view texte, const kavri::Erreur& cause, bool local) {
    bool pret = false;
    if (local) {
        if (auto m = manifesteLocal()) {
            retenirManifeste(std::move(*m));
            pret = jeuPresent();
        }
    }
    montrerErreur(texte, cause, pret);
}

bool lanceur::verifier(bool complet) {
    const FinTravail fin = travaux.commencer();
    return verifier(fin.ctx, complet);
}

// Marks the clock and the client's counters. The counters run for the client's whole life, so
// journalFin subtracts the mark: 500 bytes at the mark and 4500 at the end are logged as 4000.
lanceur::DebutMiseAJour lanceur::debutMiseAJour(const maj::Client& clientMaj) {
    return {maintenant(), clientMaj.octetsRecus(), clientMaj.octetsPrevus()};
}

// Besides writing the end line, records the outcome in `bilanRun`, so a caller that uses this must
// not call noterIssue as well.
void lanceur::journalFin(const Contexte& ctx, const maj::Client& clientMaj, const DebutMiseAJour& debutMaj,
                         const Statut& issue, maj::Bilan& bilanRun) {
    noterIssue(ctx, issue, bilanRun);
    const double secondes = std::chrono::duration<double>(maintenant() - debutMaj.depart).count();
    const std::string fin = issue ? "réussie" : ctx.annule() ? "annulée" : "échec : " + issue.error().texte();
    // What came from the network, also on a road given up for another.
    journal("fin de la mise à jour en %.1f s, %d octets reçus sur %d prévus : %s", secondes,
            clientMaj.octetsRecus() - debutMaj.recus, clientMaj.octetsPrevus() - debutMaj.prevus, fin);
}

// The latest call wins: a success also clears the category that an earlier stage may have left.
void lanceur::noterIssue(const Contexte& ctx, const Statut& issue, maj::Bilan& bilanRun) {
    if (issue) {
        bilanRun.Resultat = maj::ResultatBilan::reussi;
        bilanRun.Categorie.reset();
        return;
    }
    // The category comes first because the result is derived from it: whatever it classes as
    // cancelled is reported as cancelled, and the rest as a failure.
    bilanRun.Categorie = maj::categorieErreur(issue.error(), ctx.annule());
    bilanRun.Resultat =
        *bilanRun.Categorie == maj::CategorieErreur::annule ? maj::ResultatBilan::annule : maj::ResultatBilan::echec;
}

// Completes and sends the report unless the settings turn it off. Sending runs on its own thread,
// but envoyer first waits for the previous report, bounded by its `delai`.
void lanceur::envoyerBilan(const maj::Client& clientMaj, maj::Bilan bilanRun,
                           std::chrono::steady_clock::time_point depart) {
    if (!bilan) return;
    // Counted from the start of the run, so it is longer than the time in the end line, which
    // starts at its own phase.
    bilanRun.DureeMs = std::chrono::duration_cast<std::chrono::milliseconds>(maintenant() - depart).count();
    // The engine's counts of the whole run, the manifest's fetch included.
    bilanRun.OctetsPrevus = clientMaj.octetsPrevus();
    bilanRun.OctetsRecus = clientMaj.octetsRecus();
    bilanRun.OctetsEpargnes = clientMaj.octetsEpargnes();
    // Only the host of the preferred server is reported, not its full address.
    if (auto serveur = clientMaj.serveurPrefere()) bilanRun.Miroir = decouperAdresse(*serveur).hote;
    bilanRun.VersionLauncher = std::string(versionLauncher());
    bilanRun.Canal = clientMaj.Canal;
    if (clientMaj.DeploiementVu) bilanRun.Part = clientMaj.DeploiementVu->Part;
    const std::string requete = maj::requeteBilan(bilanRun);
    // Written before the request leaves; whether the server received it is not logged.
    journal("bilan envoyé : %s", requete);
    // The client of the run's requests when one is set, else the platform's,
    // with the same proxy settings.
    rapports.envoyer(clientMaj.HTTP ? clientMaj.HTTP : plateforme::nouveauClientHttp(),
                     url + std::string(maj::cheminBilan) + "?" + requete);
}

Resultat<bool> lanceur::mettreAJourLauncher(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& m,
                                            maj::Bilan& bilanRun) {
    // The engine replaces the launcher when its content differs, and an
    // executable that cannot be read is a failed update too.
    bool different = false;
    // A manifest without a launcher entry leaves `different` false, which is why the code after
    // the next test may dereference m.Launcher.
    if (m.Launcher) {
        auto empreinte = maj::HashFichier(exe);
        different = !empreinte || empreinte->H != m.Launcher->H;
    }
    // The engine is called even when the contents match, but without begin and end lines. A
    // success is not recorded either: the outcome then depends on the game's own update.
    if (!different) {
        auto remplace = clientMaj.MettreAJourLauncher(ctx, m, exe);
        if (!remplace) noterIssue(ctx, echec(remplace.error()), bilanRun);
        return remplace;
    }
    // Stands if the run ends with the launcher; mettreAJourJeu overwrites it when the game is
    // updated in the same run.
    bilanRun.Evenement = maj::EvenementBilan::launcher;
    const DebutMiseAJour debutMaj = debutMiseAJour(clientMaj);
    journal("début de la mise à jour du launcher : version %d, %d octets à télécharger", m.Version,
            m.Launcher->TailleTelechargee());
    auto remplace = clientMaj.MettreAJourLauncher(ctx, m, exe);
    journalFin(ctx, clientMaj, debutMaj, remplace ? Statut{} : Statut(echec(remplace.error())), bilanRun);
    return remplace;
}

// Returns true only when the launcher was replaced and must be restarted. False covers both an
// up-to-date game and a failure, which are told apart by the state shown.
bool lanceur::verifier(const Contexte& ctx, bool complet) {
    // Checked before a client exists, since client() would turn the error into the default
    // channel. No report is sent for such a run.
    if (!canal) {
        journal("mise à jour impossible : %s", canal.error().texte());
        erreur("Canal de mises à jour incorrect.", canal.error(), true);
        return false;
    }
    const auto depart = maintenant();
    maj::Client c = client();
    maj::Bilan bilanRun;
    const bool relance = deroulerVerification(ctx, c, complet, bilanRun);
    envoyerBilan(c, std::move(bilanRun), depart);
    return relance;
}

// The stages in order. Each failing stage has already displayed its error and noted its outcome,
// so this method just stops.
bool lanceur::deroulerVerification(const Contexte& ctx, maj::Client& c, bool complet, maj::Bilan& bilanRun) {
    std::optional<maj::Etat> etatLu;
    const auto m = chercherManifeste(ctx, c, etatLu, bilanRun);
    if (!m) return false;
    // The state was read while the manifest came: the launcher's own update
    // tells the installed version too.
    if (etatLu) bilanRun.VersionAvant = etatLu->Version;
    bilanRun.VersionApres = m->Version;

    auto remplace = mettreAJourLauncher(ctx, c, *m, bilanRun);
    if (!remplace) {
        erreur("La mise à jour du launcher a échoué.", remplace.error(), false);
        return false;
    }
    // A run cancelled meanwhile (the window is closing) starts no successor.
    if (*remplace) return !ctx.annule();

    // The state read beside the manifest is reused, with any deployment place added to it. It is
    // missing only if nothing has needed it and no reading thread could start.
    maj::Etat etat = etatLu ? std::move(*etatLu) : c.LireEtat();
    bilanRun.VersionAvant = etat.Version;
    if (!mettreAJourJeu(ctx, c, *m, etat, complet, bilanRun)) return false;
    // Reached only after the game is up to date, so a next version is not chosen on top of a
    // failed update.
    choisirProchain(ctx, c, *m);

    Etat final;
    final.Texte = "Le jeu est à jour.";
    final.Detail = texteVersionCanal(*m);
    if (prochainConnu()) final.Detail += "  ·  " + std::string(T("Préchargement de la prochaine version…"));
    final.Fait = 1;
    final.Total = 1;
    final.Pret = jeuPresent();
    afficher(final);
    return false;
}

// Replaces the version to pre-load in all cases, also with none: when the server designates
// nothing, or its manifest cannot be had, an earlier choice is forgotten. A failure here is logged
// but leaves the update a success.
void lanceur::choisirProchain(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& servi) {
    std::shared_ptr<const maj::Manifeste> suivant;
    if (clientMaj.DeploiementVu && clientMaj.DeploiementVu->Prechargement) {
        auto designe = clientMaj.ManifesteDesigne(ctx, servi);
        if (designe) {
            journal("préchargement de la version %d retenu", designe->Version);
            suivant = std::make_shared<const maj::Manifeste>(std::move(*designe));
        } else if (!ctx.annule()) {
            journal("préchargement de la version %d impossible : %s", servi.Deploiement->Version,
                    designe.error().texte());
        }
    }
    std::lock_guard verrou(mu);
    prochain = std::move(suivant);
}

std::shared_ptr<const maj::Manifeste> lanceur::chercherManifeste(const Contexte& ctx, maj::Client& clientMaj,
                                                                 std::optional<maj::Etat>& etatLu,
                                                                 maj::Bilan& bilanRun) {
    // The state does not depend on the manifest: it is read while the
    // manifest is fetched and checked. Without a thread, it is read after.
    std::jthread lecture;
    // If the thread cannot start, `lecture` stays not joinable and the state is read on this
    // thread when first needed.
    try {
        lecture = std::jthread([&clientMaj, &etatLu] { etatLu = clientMaj.LireEtat(); });
    } catch (const std::system_error&) {
    }
    // The state is awaited only once a server gave a manifest (its version
    // is the oldest accepted) or the base URL could not (its mirrors).
    clientMaj.EtatConnu = [&]() -> const maj::Etat& {
        // Joining before looking at `etatLu` is what makes the read valid: the thread writes it
        // without a lock.
        if (lecture.joinable()) lecture.join();
        if (!etatLu) etatLu = clientMaj.LireEtat();
        return *etatLu;
    };
    const DebutMiseAJour debutMaj = debutMiseAJour(clientMaj);
    auto lu = clientMaj.Manifeste(ctx);
    // The callback refers to local variables of this method, so it must not remain in the client,
    // which the caller goes on using.
    clientMaj.EtatConnu = nullptr;
    // The engine may not have asked for the state at all. From here on no other thread touches
    // `etatLu`.
    if (lecture.joinable()) lecture.join();
    if (!lu) {
        // Whether an update was due is unknown: the run still leaves its lines.
        if (!etatLu) etatLu = clientMaj.LireEtat();
        journal("début de la mise à jour : version %d → inconnue, aucun manifeste reçu", etatLu->Version);
        bilanRun.VersionAvant = etatLu->Version;
        journalFin(ctx, clientMaj, debutMaj, echec(lu.error()), bilanRun);
        // The game installed before may still start: the server is out of
        // reach, what it serves is refused, or no server has a version as
        // new as the installed one.
        if (lu.error().est(maj::ErrSignatureInvalide()))
            erreur("Mise à jour refusée : fichier de version non authentique. Prévenez l'équipe.", lu.error(), true);
        else if (lu.error().est(maj::ErrInformationsPerimees()) && clientMaj.PerimeDepuis)
            erreur("Les informations du serveur de mises à jour sont périmées.",
                   kavri::Erreur(fmt(T("Périmées depuis le %s. Le jeu installé reste jouable."),
                                     dateUtcLisible(*clientMaj.PerimeDepuis)),
                                 lu.error()),
                   true);
        else if (lu.error().est(maj::ErrAutreJeu()))
            erreur("Mise à jour refusée : le serveur propose un autre jeu.", lu.error(), true);
        else if (lu.error().est(maj::ErrAutreCanal()))
            erreur("Mise à jour refusée : le serveur propose un autre canal.", lu.error(), true);
        else if (lu.error().est(maj::ErrManifesteRefuse()) || lu.error().est(maj::ErrManifestePerime()) ||
                 lu.error().est(maj::ErrReponseTropGrosse()))
            erreur("Mise à jour refusée.", lu.error(), true);
        else
            erreur("Impossible de joindre le serveur de mises à jour.", lu.error(), true);
        return nullptr;
    }
    // The share is counted in hundredths of a percent: 2550 is logged as 25.50 %.
    if (const auto& d = clientMaj.DeploiementVu) {
        // The place stays in the game folder's log and state, nowhere else.
        journal("déploiement de la version %d à %.2f %% des joueurs, place %d : version %d retenue (%s)",
                d->VersionDesignee, static_cast<double>(d->Part) / 100.0, d->Place,
                d->Designee ? d->VersionDesignee : d->VersionServie,
                d->DejaInstallee ? "déjà installée"
                : d->Designee    ? "place dans la part"
                                 : "place hors de la part");
        if (!etatLu) etatLu = clientMaj.LireEtat();
        // A place drawn during this run is added to the state passed on to the installation; one
        // that the state already holds is kept.
        if (d->PlaceTiree && !etatLu->Place) etatLu->Place = d->Place;
    }
    // One manifest, shared with whoever asks for the known one: a copy of a
    // large manifest costs as much as decoding it.
    auto m = std::make_shared<const maj::Manifeste>(std::move(*lu));
    // The manifest becomes the known one before the game files are checked, so jeuPresent and
    // lancement use the server's launch settings from now on.
    std::lock_guard verrou(mu);
    manifeste = m;
    return m;
}

bool lanceur::mettreAJourJeu(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& manifesteServeur,
                             maj::Etat& etat, bool complet, maj::Bilan& bilanRun) {
    // A run that stops before its plan is made still leaves its two lines.
    auto arret = [&, avant = debutMiseAJour(clientMaj)](const kavri::Erreur& e) {
        journal("début de la mise à jour : version %d → %d, octets à télécharger inconnus", etat.Version,
                manifesteServeur.Version);
        // `avant` was taken when the lambda was created, so the time logged includes the check
        // that failed.
        journalFin(ctx, clientMaj, avant, echec(e), bilanRun);
    };
    if (auto r = maj::ControlerVersion(manifesteServeur, etat, clientMaj.plancher(etat)); !r) {
        arret(r.error());
        erreur("Mise à jour refusée.", r.error(), false);
        return false;
    }
    auto plan = clientMaj.Verifier(ctx, manifesteServeur, etat, complet);
    if (!plan) {
        arret(plan.error());
        erreur("La vérification des fichiers a échoué.", plan.error(), false);
        return false;
    }

    const bool avecPaquet = maj::PaquetUtile(manifesteServeur, *plan);
    // A version change alone counts as an update: going from 41 to 42 with no file to fetch or
    // delete still leaves its two log lines and must save the new number.
    const bool miseAJour = avecPaquet || !plan->ATelecharger.empty() || !plan->ASupprimer.empty() ||
                           etat.Version != manifesteServeur.Version;
    if (!miseAJour) {
        // installer runs on the empty plan too, so that the state is saved; only the log lines are
        // left out.
        auto issue = installer(ctx, clientMaj, manifesteServeur, etat, std::move(*plan), false);
        noterIssue(ctx, issue, bilanRun);
        return issue.has_value();
    }
    // Version 0 in the state means that no version is installed yet.
    bilanRun.Evenement = etat.Version == 0 ? maj::EvenementBilan::installation : maj::EvenementBilan::miseAJour;

    // What the run sets out to fetch: the package, or the objects fetched
    // whole and the files made from chunks, whose ranges are known only
    // once their index is read (the end line counts them).
    std::string octets;
    if (avecPaquet) {
        octets = fmt("%d octets à télécharger", manifesteServeur.Paquet->T);
    } else {
        const maj::PrevisionTelechargement prevision = maj::prevoirTelechargement(clientMaj, manifesteServeur, *plan);
        octets = fmt("%d octets à télécharger", prevision.Octets);
        if (prevision.FichiersParMorceaux > 0)
            octets += fmt(", plus les morceaux manquants de %d fichier(s)", prevision.FichiersParMorceaux);
    }
    journal("début de la mise à jour : version %d → %d, %s", etat.Version, manifesteServeur.Version, octets);
    // Marked again after the check, so the end line covers the installation alone.
    const DebutMiseAJour debutMaj = debutMiseAJour(clientMaj);

    // Before the first byte is downloaded: nothing changes when it cannot fit.
    // The figures go to the detail line, where the headline's ellipsis
    // cannot hide them.
    if (auto espace = clientMaj.EspaceRequis(manifesteServeur, *plan, avecPaquet);
        espace && espace->Necessaire > espace->Libre) {
        // Reached only when the space could be measured; if it could not, the run goes on.
        // ErrEspaceInsuffisant stays inside as the cause, so the error can still be recognised by
        // kind.
        const kavri::Erreur manque(fmt(T("%s nécessaires, %s libres sur le disque du jeu."), taille(espace->Necessaire),
                                       taille(espace->Libre)),
                                   maj::ErrEspaceInsuffisant());
        journalFin(ctx, clientMaj, debutMaj, echec(manque), bilanRun);
        erreur("Espace disque insuffisant.", manque, false);
        return false;
    }

    auto issue = installer(ctx, clientMaj, manifesteServeur, etat, std::move(*plan), avecPaquet);
    journalFin(ctx, clientMaj, debutMaj, issue, bilanRun);
    return issue.has_value();
}

// Applies the plan, which is taken by value because the package road replaces it. Both roads end
// in Appliquer, even with nothing to do. A cancelled download returns its error without showing
// it.
Statut lanceur::installer(const Contexte& ctx, maj::Client& clientMaj, const maj::Manifeste& manifesteServeur,
                          maj::Etat& etat, maj::Plan plan, bool avecPaquet) {
    if (avecPaquet) {
        // Restarts the clock of signal's average, so time spent on checks does not lower the speed
        // shown.
        debut = maintenant();
        if (auto r = clientMaj.InstallerPaquet(ctx, manifesteServeur, etat); !r) {
            if (!ctx.annule()) erreur("Le téléchargement a échoué. Relancez le launcher pour reprendre.", r.error(), false);
            return r;
        }
        // What the package left missing or different is found by this second check and fetched
        // singly below; the old plan no longer describes the folder.
        auto apres = clientMaj.Verifier(ctx, manifesteServeur, etat, false);
        if (!apres) {
            erreur("La vérification des fichiers a échoué.", apres.error(), false);
            return echec(apres.error());
        }
        plan = std::move(*apres);
    }

    if (!plan.ATelecharger.empty() || !plan.ASupprimer.empty()) {
        debut = maintenant();
        if (auto r = clientMaj.Appliquer(ctx, manifesteServeur, etat, plan); !r) {
            if (!ctx.annule()) erreur("Le téléchargement a échoué. Relancez le launcher pour reprendre.", r.error(), false);
            return r;
        }
    } else if (auto r = clientMaj.Appliquer(ctx, manifesteServeur, etat, plan); !r) {
        // Every file is the manifest's: only the state was not saved, and the
        // verified game may start.
        montrerErreur("Impossible d'écrire dans le dossier du jeu.", r.error(), jeuPresent());
        return r;
    }
    return {};
}

std::string texteVersion(const maj::Manifeste& manifeste) {
    std::string format(T("Version %d"));
    if (manifeste.Libelle.empty()) return fmt(format, manifeste.Version);
    // The label is text, so the number's placeholder becomes "%s" wherever the translation puts
    // it. With "Version %d", label "Printemps" gives "Version Printemps", and version 12 without a
    // label gives "Version 12".
    if (std::size_t p = format.find("%d"); p != std::string::npos) format.replace(p, 2, "%s");
    return fmt(format, manifeste.Libelle);
}

std::string texteVersionCanal(const maj::Manifeste& manifeste) {
    std::string texte = texteVersion(manifeste);
    // The default channel has an empty name and is not mentioned. A manifest from manifesteLocal
    // carries no channel either.
    if (!manifeste.Canal.empty()) texte += "  ·  " + fmt(T("Canal : %s"), manifeste.Canal);
    return texte;
}

}  // namespace kavri::app
