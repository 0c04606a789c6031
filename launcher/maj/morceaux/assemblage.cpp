#include "maj/morceaux/assemblage.hpp"

#include <array>
#include <vector>

#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "maj/morceaux/chantier_morceaux.hpp"
#include "maj/morceaux/plages.hpp"
#include "maj/morceaux/reserve_morceaux.hpp"
#include "maj/paquet.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

using plateforme::FichierTemporaire;

std::vector<std::string> cheminsSupprimes(const Client& client, const Plan& plan) {
    std::vector<std::string> chemins;
    for (const std::string& c : plan.ASupprimer)
        if (CheminSur(c)) chemins.push_back(client.local(c));
    return chemins;
}

}  // namespace

Assemblage::Assemblage(const Client& client, const Manifeste& manifeste, const Plan& plan)
    : client_(client), manifeste_(manifeste), supprimes_(cheminsSupprimes(client, plan)) {}

bool Assemblage::parMorceaux(const Fichier& fichier, const std::string& destination) {
    if (fichier.T <= 0 || !manifeste_.Index.contains(fichier.H)) return false;
    // Local files that cannot hold half of the content are not worth an index.
    std::int64_t local = 0;
    if (auto info = plateforme::infoFichier(destination); info && !info->dossier) local = info->taille;
    if (local < fichier.T / 2) local += supprimes_.octets();
    return local >= fichier.T / 2;
}

PrevisionTelechargement prevoirTelechargement(const Client& client, const Manifeste& manifeste, const Plan& plan) {
    Assemblage assemblage(client, manifeste, plan);
    PrevisionTelechargement prevision;
    for (const FichierPrevu& f : plan.ATelecharger) {
        if (f.Source != Provenance::serveur) continue;
        if (assemblage.parMorceaux(f, client.local(f.C)))
            ++prevision.FichiersParMorceaux;
        else
            prevision.Octets += f.TailleTelechargee();
    }
    return prevision;
}

namespace {

// Whether "kavri-temp" holds the whole received object of `fichier` (left by
// a pre-load, or by a run that stopped before placing it): it is taken
// without a request, checked as a download is.
bool objetRecu(const Client& client, const Fichier& fichier) {
    auto info = plateforme::infoFichier(client.local("kavri-temp/" + nomRecu(fichier)));
    return info && !info->dossier && info->taille == fichier.TailleTelechargee();
}

}  // namespace

Statut Assemblage::precharger(const Contexte& ctx, const Fichier& fichier, const std::string& destination,
                              const Progres& progres) {
    const std::string pret = client_.local("kavri-temp/" + nomAssemble(fichier));
    if (auto info = plateforme::infoFichier(pret); info && !info->dossier && info->taille == fichier.T) return {};
    if (!parMorceaux(fichier, destination) || objetRecu(client_, fichier))
        return client_.prelever(ctx, fichier, progres);
    const auto index = manifeste_.Index.find(fichier.H);
    ChantierMorceaux chantier(client_, supprimes_, fichier, index->second, destination);
    std::int64_t rapporte = 0;
    const Progres relais = [&](std::int64_t d) {
        rapporte += d;
        if (progres) progres(d);
    };
    const std::chrono::milliseconds unite = client_.UnitePauseTentatives;
    const std::array pauses{unite, unite * 4, unite * 9};
    auto assemble = avecTentatives(
        ctx, pauses,
        [&](int) -> Resultat<FichierTemporaire> {
            relais(-rapporte);
            return chantier.essayer(ctx, relais, [](std::int64_t) {});
        },
        [](const Erreur& e) { return e.est(ErrCoupure()) || e.est(ErrContenuRefuse()); });
    if (!assemble && ctx.annule()) return echec(ctx.erreur());
    if (assemble) {
        // The launch-day update puts it in place once its hash is checked
        // again: assembling it now spares that day the chunking of the
        // installed file and the copy.
        Statut s = assemble->deplacer(pret, remplacer);
        if (s) ReserveMorceaux::supprimer(chantier.base());
        return s;
    }
    // The update would download the whole object after this failure: that
    // is what is fetched, and the chunks go.
    relais(-rapporte);
    ReserveMorceaux::supprimer(chantier.base());
    if (plateforme::estDisquePlein(assemble.error()))
        return echec(Erreur(fmt("espace disque insuffisant : %s", assemble.error().texte()), ErrEspaceInsuffisant()));
    return client_.prelever(ctx, fichier, progres);
}

Statut Assemblage::placer(const Contexte& ctx, const Fichier& fichier, const std::string& destination,
                          const Progres& progres, const Progres& epargne) {
    // What a pre-load assembled: checked where it lies and renamed into
    // place; damaged, it goes and the file takes its usual road.
    const std::string pret = client_.local("kavri-temp/" + nomAssemble(fichier));
    if (plateforme::existe(pret)) {
        auto s = placerAssemble(pret, fichier, destination);
        // None of its object's bytes is transferred.
        if (s && epargne) epargne(fichier.TailleTelechargee());
        if (s || !s.error().est(ErrContenuDifferent())) return s;
    }
    if (!parMorceaux(fichier, destination) || objetRecu(client_, fichier))
        return client_.telecharger(ctx, fichier, destination, progres);
    const auto index = manifeste_.Index.find(fichier.H);

    // What an earlier whole download of the object left goes: this road
    // needs the room, and the space estimate counts it as free.
    (void)plateforme::supprimer(client_.local("kavri-temp/" + nomRecu(fichier)));
    ChantierMorceaux chantier(client_, supprimes_, fichier, index->second, destination);
    // What the current attempt has reported, taken back before the next one
    // and before the whole object is downloaded instead.
    std::int64_t rapporte = 0;
    const Progres relais = [&](std::int64_t d) {
        rapporte += d;
        if (progres) progres(d);
    };
    // The run's total drops, as soon as the cost of this road is known, by
    // the bytes of the object that it does not transfer: the remaining time
    // shown holds all along; back to the object's size on a fallback.
    std::int64_t baisse = 0;
    auto ajuster = [&](std::int64_t cout) {
        const std::int64_t voulue = fichier.TailleTelechargee() - cout;
        if (epargne && voulue != baisse) epargne(voulue - baisse);
        baisse = voulue;
    };
    const Progres annoncer = [&](std::int64_t reste) { ajuster(rapporte + reste); };
    const std::chrono::milliseconds unite = client_.UnitePauseTentatives;
    const std::array pauses{unite, unite * 4, unite * 9};
    // A transfer cut on every server, or bytes refused (their server is now
    // set aside), is tried again from what the reserve kept; any other
    // failure leaves this road at once.
    auto assemble = avecTentatives(
        ctx, pauses,
        [&](int) -> Resultat<FichierTemporaire> {
            relais(-rapporte);
            return chantier.essayer(ctx, relais, annoncer);
        },
        [](const Erreur& e) { return e.est(ErrCoupure()) || e.est(ErrContenuRefuse()); });
    if (!assemble) {
        if (ctx.annule()) return echec(ctx.erreur());
        relais(-rapporte);
        ajuster(fichier.TailleTelechargee());
        ReserveMorceaux::supprimer(chantier.base());
        // The whole object needs more room than this road: a full disk
        // ends here.
        if (plateforme::estDisquePlein(assemble.error()))
            return echec(Erreur(fmt("espace disque insuffisant : %s", assemble.error().texte()), ErrEspaceInsuffisant()));
        return client_.telecharger(ctx, fichier, destination, progres);
    }
    ReserveMorceaux::supprimer(chantier.base());
    if (auto s = placerVerifie(*assemble, destination); !s) return s;
    ajuster(rapporte);
    return {};
}

}  // namespace kavri::maj
