#include "maj/deploiement.hpp"

#include <random>

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"

namespace kavri::maj {

ChoixDeploiement choisirDeploiement(const Manifeste& servi, const Etat& etat, std::int64_t place) {
    const Deploiement& d = *servi.Deploiement;
    ChoixDeploiement c;
    c.VersionServie = servi.Version;
    c.VersionDesignee = d.Version;
    c.Part = d.Part;
    c.Place = etat.Place.value_or(place);
    c.PlaceTiree = !etat.Place;
    // Versions are numbered within a channel: V of another channel is not V.
    c.DejaInstallee = etat.Version == d.Version && etat.Canal == servi.Canal;
    c.Designee = c.DejaInstallee || c.Place < d.Part;
    // Once on the served release, the installation is below the designated
    // one, which is above it (a served manifest below the installed version
    // is refused as a downgrade before this counts).
    c.Prechargement = d.Prechargement && !c.Designee;
    return c;
}

std::int64_t tirerPlace() {
    std::random_device source;
    std::uniform_int_distribution<std::int64_t> uniforme(0, partTotale - 1);
    return uniforme(source);
}

Resultat<Manifeste> controlerManifesteDesigne(const Manifeste& servi, std::string_view octets) {
    const Deploiement& d = *servi.Deploiement;
    const auto refus = [&](std::string_view raison) {
        return echec(Erreur(fmt("manifeste désigné de la version %d refusé : %s", d.Version, raison),
                            ErrManifesteRefuse()));
    };
    if (static_cast<std::int64_t>(octets.size()) != d.T || sha256Hex(octets) != d.H)
        return refus("son contenu n'est pas celui que nomme le manifeste servi");
    auto m = decoderManifeste(octets);
    if (!m) return refus(fmt("illisible (%s)", m.error().texte()));
    if (auto s = m->Valider(); !s) return refus(s.error().texte());
    if (m->Jeu != servi.Jeu)
        return echec(Erreur(fmt("le manifeste désigné est du jeu %q, le manifeste servi de %q : mise à jour refusée",
                                m->Jeu, servi.Jeu),
                            ErrAutreJeu()));
    if (m->Canal != servi.Canal)
        return echec(Erreur(fmt("le manifeste désigné est du canal %s, le manifeste servi du canal %s : mise à jour refusée",
                                nomLisibleCanal(m->Canal), nomLisibleCanal(servi.Canal)),
                            ErrAutreCanal()));
    if (m->Version != d.Version || m->Version <= servi.Version)
        return refus(fmt("il porte la version %d, la version %d au-dessus de %d était attendue", m->Version,
                         d.Version, servi.Version));
    m->Expire = servi.Expire;
    m->Deploiement.reset();
    return m;
}

Resultat<Manifeste> Client::ManifesteDesigne(const Contexte& ctx, const maj::Manifeste& servi) const {
    // Content-addressed and never replaced: a cache may answer. A server
    // whose copy fails the check, or is cut, gives way to the next one; the
    // first failure is told.
    const std::string nom = cheminManifesteDesigne(servi.Deploiement->H);
    SuiviServeurs suivi;
    std::optional<Erreur> premiere;
    for (;;) {
        auto reponse = get(ctx, nom, 0, suivi);
        if (!reponse) {
            if (ctx.annule()) return echec(ctx.erreur());
            return echec(premiere ? *premiere : erreurf("manifeste désigné introuvable : %w", reponse.error()));
        }
        auto octets = lireCorps(**reponse, nom, servi.Deploiement->T);
        auto m = octets ? controlerManifesteDesigne(servi, *octets)
                        : Resultat<maj::Manifeste>(echec(erreurf("manifeste désigné : %w", octets.error())));
        if (m) return m;
        if (ctx.annule()) return echec(ctx.erreur());
        if (!premiere) premiere = m.error();
        if (!ecarter(suivi, octets ? Defaut::refuse : Defaut::indisponible)) return echec(*premiere);
    }
}

}  // namespace kavri::maj
