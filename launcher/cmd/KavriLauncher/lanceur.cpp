/*
 * Drives an update run from the manifest to a playable game and turns its progress and failures
 * into display states. `verifier` builds a client, fetches the manifest, lets the launcher replace
 * itself, then checks and applies the game files. The manifest it keeps is what `jeuPresent` and
 * `lancement` work from, so both give a negative answer until one is known. The mutex `mu` guards
 * that manifest and the cancel function, which other threads may use during a run.
 */
#include "KavriLauncher/lanceur.hpp"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "KavriLauncher/langue.hpp"
#include "commun/contexte.hpp"
#include "maj/cle.hpp"
#include "maj/paquet.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::app {

namespace {

// Larger settings files are not the launcher's: they are not read.
constexpr std::int64_t tailleMaxIni = 1 << 20;

// The result is a view into `s` and must not outlive it; text made only of blanks gives an empty
// view.
std::string_view sansBlancs(std::string_view s) {
    constexpr std::string_view blancs = " \t\r\n\v\f";
    std::size_t d = s.find_first_not_of(blancs);
    if (d == std::string_view::npos) return {};
    std::size_t f = s.find_last_not_of(blancs);
    return s.substr(d, f - d + 1);
}

// The file name of a path, either separator.
std::string nomFichier(std::string_view chemin) {
    std::size_t p = chemin.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? chemin : chemin.substr(p + 1));
}

std::string joindre(std::string_view racine, std::string_view chemin) {
    std::string s;
    plateforme::joindreChemin(s, racine, chemin);
    return s;
}

// Calls the run's cancel function on every way out of `verifier`.
struct FinTravail {
    Contexte ctx;
    ~FinTravail() { ctx.annuler(); }
};

}  // namespace

// The last acceptable line wins. A value that does not start with "http" is skipped and leaves the
// earlier URL in place, as does "url =" with a space before the sign. The result gains a final
// slash if the file's value lacks one; `defaut` is returned as given.
std::string urlDuFichierIni(std::string_view contenu, std::string defaut) {
    std::string url = std::move(defaut);
    while (!contenu.empty()) {
        std::size_t fin = contenu.find('\n');
        std::string_view ligne = contenu.substr(0, fin);
        contenu = fin == std::string_view::npos ? std::string_view{} : contenu.substr(fin + 1);
        ligne = sansBlancs(ligne);
        if (!ligne.starts_with("url=")) continue;
        std::string_view valeur = ligne.substr(4);
        if (!valeur.starts_with("http")) continue;
        url = valeur;
        if (!url.ends_with('/')) url += '/';
    }
    return url;
}

std::unique_ptr<lanceur> nouveauLanceur(const std::string& racine, const std::string& exe) {
    auto l = std::make_unique<lanceur>();
    l->racine = racine;
    l->exe = exe;
    l->url = std::string(urlParDefaut());
    chargerLangue(racine);
    // A settings file that is absent or cannot be read leaves the default URL.
    if (auto ini = plateforme::lireFichier(joindre(racine, "kavri-launcher.ini"), tailleMaxIni))
        l->url = urlDuFichierIni(*ini, l->url);
    return l;
}

maj::Client lanceur::client() {
    maj::Client c;
    c.URL = url;
    c.Racine = racine;
    c.Cle = maj::CleIntegree();
    c.Paralle = 8;
    c.NomLauncher = nomFichier(exe);
    // The callback captures `this`, so the client must not outlive the launcher object.
    c.Signal = [this](const maj::Progression& p) { signal(p); };
    // Called last, so the hook can override any field set above.
    if (ajusterClient) ajusterClient(c);
    return c;
}

void lanceur::afficher(const Etat& e) {
    if (ui != nullptr) ui->afficher(e);
}

void lanceur::signal(const maj::Progression& p) {
    Etat e;
    e.Texte = p.Etape;
    e.Fait = p.Fait;
    e.Total = p.Total;
    e.Occupe = true;
    if (p.Etape.starts_with("Téléchargement")) {
        e.Octets = true;
        e.Detail = fmt("%s / %s", taille(p.Fait), taille(p.Total));
        // `debut` must be reset just before each download, as `verifier` does; otherwise the rate
        // would count time spent on earlier steps.
        double ecoule = std::chrono::duration<double>(maintenant() - debut).count();
        // No rate during the first second, when it would be erratic, nor at zero bytes, which
        // would make the division below one by zero. With 50 Mo of 200 done after 10 s, the rate
        // is 5 Mo/s and the 150 left give 30 s.
        if (ecoule > 1.0 && p.Fait > 0) {
            double vitesse = static_cast<double>(p.Fait) / ecoule;
            e.Detail += fmt("  ·  %s/s", taille(static_cast<std::int64_t>(vitesse)));
            double reste = static_cast<double>(p.Total - p.Fait) / vitesse;
            if (reste > 0) e.Detail += "  ·  " + duree(reste);
        }
    } else if (p.Total > 0) {
        // "%d / %d", without the formatter: this runs once per file verified.
        e.Detail = std::to_string(p.Fait) + " / " + std::to_string(p.Total);
    }
    afficher(e);
}

void lanceur::nettoyerAncien() {
    if (exe.empty()) return;
    const std::string ancien = exe + ".ancien";
    // On Windows the old executable cannot be deleted while its process still runs, hence the
    // retries. They block the caller for up to 19 waits of 250 ms, about 4.75 s, and then give up
    // silently.
    for (int essai = 1; essai <= 20; ++essai) {
        auto r = plateforme::supprimer(ancien);
        if (r || plateforme::estAbsent(r.error())) return;
        if (essai < 20) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

std::shared_ptr<const maj::Manifeste> lanceur::manifesteConnu() {
    std::lock_guard verrou(mu);
    return manifeste;
}

void lanceur::retenirManifeste(maj::Manifeste m) {
    // Built before taking the lock, which then covers only the pointer swap. Readers holding the
    // previous manifest keep it alive through their own pointer.
    auto partage = std::make_shared<const maj::Manifeste>(std::move(m));
    std::lock_guard verrou(mu);
    manifeste = std::move(partage);
}

void lanceur::annulerTravail() {
    std::lock_guard verrou(mu);
    // Runs with `mu` held: the stored function must be brief and must not wait for a thread that
    // needs `mu`.
    if (annuler) annuler();
}

void lanceur::retenirAnnulation(std::function<void()> annulation) {
    std::lock_guard verrou(mu);
    annuler = std::move(annulation);
}

bool lanceur::jeuPresent() {
    auto m = manifesteConnu();
    if (!m) return false;
    // Only the executable's presence is tested, not the state of the other game files.
    return plateforme::existe(joindre(racine, m->Lancer.Exe));
}

Resultat<DescriptionLancement> lanceur::lancement() {
    auto m = manifesteConnu();
    if (!m) return echec(std::string(T("jeu non installé")));
    DescriptionLancement d;
    d.executable = joindre(racine, m->Lancer.Exe);
    // Without a folder in the manifest, the game starts in the root folder.
    d.dossier = m->Lancer.Dossier.empty() ? racine : joindre(racine, m->Lancer.Dossier);
    d.arguments = m->Lancer.Arguments;
    return d;
}

// Rebuilds from the saved state just enough of a manifest to start the game: version, label and
// launch description. Its file list is not filled in, so it cannot serve for a check. The paths
// must pass `CheminSur` because they will be joined to the root folder.
std::optional<maj::Manifeste> lanceur::manifesteLocal() {
    maj::Etat etat = client().LireEtat();
    if (!etat.Lancer) return std::nullopt;
    if (!maj::CheminSur(etat.Lancer->Exe)) return std::nullopt;
    if (!etat.Lancer->Dossier.empty() && !maj::CheminSur(etat.Lancer->Dossier)) return std::nullopt;
    maj::Manifeste m;
    m.Version = etat.Version;
    m.Libelle = etat.Libelle;
    m.Lancer = *etat.Lancer;
    return m;
}

void lanceur::erreur(std::string_view texte, const kavri::Erreur& e, bool local) {
    Etat etat;
    etat.Texte = texte;
    etat.Detail = e.texte();
    etat.Erreur = true;
    // With `local`, a game already installed can still be started although no manifest was
    // obtained from the server. Otherwise the known manifest is left alone.
    if (local) {
        if (auto m = manifesteLocal()) {
            retenirManifeste(std::move(*m));
            etat.Pret = jeuPresent();
        }
    }
    afficher(etat);
}

// Returns true only when the launcher's own executable was replaced, so the caller has to restart.
// False covers success as well as failure: the outcome is in the displayed state, except for a
// cancelled download, which displays no error.
bool lanceur::verifier(bool complet) {
    FinTravail fin;
    const Contexte& ctx = fin.ctx;
    {
        std::lock_guard verrou(mu);
        annuler = [ctx] { ctx.annuler(); };
    }
    maj::Client c = client();

    // The state does not depend on the manifest: it is read while the
    // manifest is fetched and checked. Without a thread, it is read after.
    std::optional<maj::Etat> etatLu;
    // Declared after `c` and `etatLu`, which its thread uses: on any early exit it is joined
    // before they are destroyed.
    std::jthread lecture;
    try {
        lecture = std::jthread([&c, &etatLu] { etatLu = c.LireEtat(); });
    } catch (const std::system_error&) {
    }
    auto lu = c.Manifeste(ctx);
    // `etatLu` may be read only after this join.
    if (lecture.joinable()) lecture.join();
    if (!lu) {
        if (lu.error().est(maj::ErrSignatureInvalide()))
            erreur("Mise à jour refusée : fichier de version non authentique. Prévenez l'équipe.", lu.error(), true);
        else
            erreur("Impossible de joindre le serveur de mises à jour.", lu.error(), true);
        return false;
    }
    // One manifest, shared with whoever asks for the known one: a copy of a
    // large manifest costs as much as decoding it.
    const auto m = std::make_shared<const maj::Manifeste>(std::move(*lu));
    {
        std::lock_guard verrou(mu);
        manifeste = m;
    }

    // Done before any game file is touched, so that after a replacement the new launcher carries
    // out the rest.
    auto remplace = c.MettreAJourLauncher(ctx, *m, exe);
    if (!remplace) {
        erreur("La mise à jour du launcher a échoué.", remplace.error(), false);
        return false;
    }
    if (*remplace) return true;

    // Empty when the thread could not be started; the state is then read here.
    maj::Etat etat = etatLu ? std::move(*etatLu) : c.LireEtat();
    if (auto r = maj::ControlerVersion(*m, etat); !r) {
        erreur("Mise à jour refusée.", r.error(), false);
        return false;
    }
    auto plan = c.Verifier(ctx, *m, etat, complet);
    if (!plan) {
        erreur("La vérification des fichiers a échoué.", plan.error(), false);
        return false;
    }

    if (maj::PaquetUtile(*m, *plan)) {
        debut = maintenant();
        if (auto r = c.InstallerPaquet(ctx, *m, etat); !r) {
            if (!ctx.annule()) erreur("Le téléchargement a échoué. Relancez le launcher pour reprendre.", r.error(), false);
            return false;
        }
        // The package changed the files on disk, so the earlier plan is stale. This second pass is
        // never a complete one, even when `complet` was requested.
        plan = c.Verifier(ctx, *m, etat, false);
        if (!plan) {
            erreur("La vérification des fichiers a échoué.", plan.error(), false);
            return false;
        }
    }

    // Both branches apply the plan, even an empty one. They differ in the message: with nothing to
    // download or delete, a failure is reported as a problem writing to the game folder.
    if (!plan->ATelecharger.empty() || !plan->ASupprimer.empty()) {
        debut = maintenant();
        if (auto r = c.Appliquer(ctx, *m, etat, *plan); !r) {
            if (!ctx.annule()) erreur("Le téléchargement a échoué. Relancez le launcher pour reprendre.", r.error(), false);
            return false;
        }
    } else if (auto r = c.Appliquer(ctx, *m, etat, *plan); !r) {
        erreur("Impossible d'écrire dans le dossier du jeu.", r.error(), false);
        return false;
    }

    Etat final;
    final.Texte = "Le jeu est à jour.";
    final.Detail = texteVersion(*m);
    // 1 out of 1 stands for finished work.
    final.Fait = 1;
    final.Total = 1;
    final.Pret = jeuPresent();
    afficher(final);
    return false;
}

// The unit is chosen before rounding: 1572864 gives "1.5 Mo", but 1048575, one byte short of a Mo,
// gives "1024 Ko".
std::string taille(std::int64_t n) {
    const double d = static_cast<double>(n);
    if (n >= 1073741824) return fmt("%.2f ", d / 1073741824.0) + std::string(T("Go"));
    if (n >= 1048576) return fmt("%.1f ", d / 1048576.0) + std::string(T("Mo"));
    if (n >= 1024) return fmt("%.0f ", d / 1024.0) + std::string(T("Ko"));
    return fmt("%d ", n) + std::string(T("o"));
}

// Rounding follows the choice of unit here too: 3599 s reads as 60 min, and 5400 s as 1.5 h.
std::string duree(double s) {
    if (s < 60) return fmt(T("%.0f s restantes"), s);
    if (s < 3600) return fmt(T("%.0f min restantes"), s / 60);
    return fmt(T("%.1f h restantes"), s / 3600);
}

std::string texteVersion(const maj::Manifeste& m) {
    std::string format(T("Version %d"));
    if (m.Libelle.empty()) return fmt(format, m.Version);
    // The label is text, so the translated format's number placeholder becomes a string one: label
    // "1.4" gives "Version 1.4", while version 12 without a label gives "Version 12".
    if (std::size_t p = format.find("%d"); p != std::string::npos) format.replace(p, 2, "%s");
    return fmt(format, m.Libelle);
}

}  // namespace kavri::app
