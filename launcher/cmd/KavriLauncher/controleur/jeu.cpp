// The game start, with the Windows components it needs first, and the
// launch log "kavri-launcher.log".
#include <chrono>
#include <ctime>
#include <mutex>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "commun/adresse.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::app {

namespace {

// Above this size the log becomes its older generation ".1" before the next line.
constexpr std::int64_t tailleMaxJournal = 1048576;

// One lock for every controller of the process: the size check, the
// rotation and the append of a line are one step, so lines never interleave
// and a rotation never loses one. It also covers the one call of
// std::localtime, whose result is shared.
std::mutex verrouJournal;

// The local time as "2024-03-07 09:05:00".
std::string heureLocale() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm* local = std::localtime(&t);
    if (local == nullptr) return "0000-00-00 00:00:00";
    char texte[32];
    std::strftime(texte, sizeof texte, "%Y-%m-%d %H:%M:%S", local);
    return texte;
}

}  // namespace

std::string lanceur::cheminJournal() const { return plateforme::joindreChemin(racine, "kavri-launcher.log"); }

void lanceur::journalListe(std::string_view format, const std::vector<Arg>& args) {
    std::lock_guard verrou(verrouJournal);
    const std::string chemin = cheminJournal();
    if (auto info = plateforme::infoFichier(chemin); info && !info->dossier && info->taille > tailleMaxJournal)
        (void)plateforme::renommer(chemin, chemin + ".1");
    auto fichier = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::ajout);
    if (!fichier) return;
    // A line may quote an address, or an error that does: written without credentials.
    std::string ligne = fmt("%s  %s\r\n", heureLocale(), sansIdentifiants(formaterListe(format, args)));
    (void)fichier->ecrire(ligne.data(), ligne.size());
    (void)fichier->fermer();
}

HoteComposants lanceur::hoteComposants(plateforme::PoigneeFenetre fenetre) {
    return {
        .fenetre = fenetre,
        .limite = limiteDebit,
        .journal = [this](std::string_view format, const std::vector<Arg>& args) { journalListe(format, args); },
        .montrer =
            [this](const AvancementComposant& a) {
                afficher({.Texte = a.texte, .Detail = a.detail, .Fait = a.fait, .Total = a.total, .Octets = a.octets,
                          .Occupe = true});
            },
        .maintenant = maintenant,
    };
}

Statut lanceur::preparerComposants(const Contexte& ctx, plateforme::PoigneeFenetre fenetre) {
    auto d = lancement();
    if (!d) return echec(d.error());
    return app::preparerComposants(ctx, composants, hoteComposants(fenetre), d->executable, d->dossier);
}

Resultat<plateforme::Processus> lanceur::demarrerJeu() {
    auto d = lancement();
    if (!d) return echec(d.error());
    std::int64_t version = 0;
    if (auto m = manifesteConnu()) version = m->Version;

    const maj::ResultatPsDefaut ps = client().AppliquerPsDefaut(version);
    if (ps.erreur)
        journal("recopie de %s impossible : %v", "Data/Etc/ps-defaut.dat", *ps.erreur);
    else if (ps.copie)
        journal("réglages par défaut appliqués (%s → %s)", "Data/Etc/ps-defaut.dat", "Data/Etc/ps.dat");

    // A manifest carries no permission bits: the game's executable is given
    // its execute permission here.
    (void)plateforme::rendreExecutable(d->executable);

    auto processus = plateforme::Processus::lancer({.executable = d->executable,
                                                    .arguments = d->arguments,
                                                    .dossier = d->dossier,
                                                    .flux = plateforme::FluxStandard::nul});
    if (!processus) {
        journal("lancement de %s impossible : %v", d->executable, processus.error());
        return echec(processus.error());
    }
    journal("jeu lancé : %s (pid %d)", d->executable, processus->pid());
    return processus;
}

Statut lanceur::jouer() {
    if (auto suivant = prochainConnu()) {
        auto attente = demarrerLancement();
        if (!attente) return echec(attente.error());
        accompagnerJeu(Contexte(), *attente, *suivant, false);
        return {};
    }
    auto p = demarrerJeu();
    if (!p) return echec(p.error());
    return {};
}

std::string texteCodeSortie(std::uint32_t code) {
    switch (code) {
        case 0xC0000005: return "plantage au démarrage (0xC0000005)";
        case 0xC000007B: return "DLL abîmée ou de mauvaise architecture (0xC000007B)";
        case 0xC0000135: return "DLL introuvable (0xC0000135)";
        case 0xC0000142: return "échec d'initialisation d'une DLL (0xC0000142)";
        default: return fmt("code %d (0x%X)", code, code);
    }
}

}  // namespace kavri::app
