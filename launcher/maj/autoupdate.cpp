// The launcher's self-update: the manifest names the launcher's own
// executable as one more object; when the running file differs from it, the
// new one is downloaded, checked, and swapped in beside the running process,
// which keeps executing from the old file under its new name.
#include "maj/client.hpp"

#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

Statut echangerLauncher(const std::string& exe, const std::string& nouveau, const Renommage& renommer) {
    const std::string ancien = exe + ".ancien";
    // Left by an earlier swap while it still ran; absent most of the time.
    (void)plateforme::supprimer(ancien);
    // A running executable may be renamed (also on Windows), not overwritten.
    if (auto r = renommer(exe, ancien); !r) {
        (void)plateforme::supprimer(nouveau);
        return r;
    }
    if (auto r = renommer(nouveau, exe); !r) {
        // The old launcher goes back in place, so that the next start runs it
        // and tries again.
        (void)renommer(ancien, exe);
        return r;
    }
    // The file is already in place: a mode that cannot be set is no reason to
    // call the update failed (Windows: this clears a read-only attribute).
    (void)plateforme::changerMode(exe, 0755);
    return {};
}

Resultat<bool> Client::MettreAJourLauncher(const Contexte& ctx, const maj::Manifeste& m,
                                           const std::string& exe) const {
    if (!m.Launcher) return false;
    const Objet& launcher = *m.Launcher;

    auto empreinte = HashFichier(exe);
    if (!empreinte) return echec(empreinte.error());
    if (empreinte->H == launcher.H) return false;

    // The one progress record of the self-update: the transfer reports nothing.
    signal({TypeEtape::miseAJourLauncher, "Mise à jour du launcher…", 0, 0, {}});
    prevoir(launcher.TailleTelechargee());

    if (auto r = plateforme::creerDossiers(local("kavri-temp")); !r) return echec(r.error());
    // One attempt, each server asked once; a transfer cut on the last one is
    // resumed from this file at the next start.
    const std::string recu = local("kavri-temp/" + nomRecu(launcher));
    const std::string nouveau = exe + ".nouveau";
    SuiviServeurs suivi;
    for (;;) {
        if (auto r = recevoir(ctx, launcher, recu, [](std::int64_t) {}, &suivi); !r) {
            if (ctx.annule() || !ecarter(suivi)) return echec(r.error());
            continue;
        }
        auto verifie = extraire(recu, nouveau, launcher);
        // Checked or refused, the received file has served: a refused one
        // must be fetched again from the start.
        (void)plateforme::supprimer(recu);
        if (verifie) break;
        const auto defaut = verifie.error().codeSysteme() ? std::nullopt : std::optional(Defaut::refuse);
        if (ctx.annule() || !ecarter(suivi, defaut)) return echec(verifie.error());
    }

    if (auto r = echangerLauncher(exe, nouveau, plateforme::renommer); !r) return echec(r.error());
    return true;
}

}  // namespace kavri::maj
