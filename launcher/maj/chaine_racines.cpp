// The walk of the root chain at the start of an update run: from the newest
// root kept in the game folder (or the integrated one), each next root the
// servers publish, checked and kept in turn.
#include <algorithm>

#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

constexpr std::string_view nomRacine = "kavri-racine.json";
constexpr std::string_view nomSignaturesRacine = "kavri-racine.json.sig";

}  // namespace

maj::Racine Client::RacineConservee() const {
    const maj::Racine integree = racineIntegree(Cle, Jeu);
    auto document = plateforme::lireFichier(local(nomRacine), tailleMaxRacine);
    auto signatures = plateforme::lireFichier(local(nomSignaturesRacine), tailleMaxRacine);
    if (!document || !signatures) return integree;
    // A kept root that no longer holds (a half-written pair, another game's)
    // is walked to again from the integrated one.
    return verifierConservee(integree, *document, *signatures).value_or(integree);
}

Statut Client::conserverRacine(std::string_view document, std::string_view signatures) const {
    // The signatures first: a document kept without its own fails its check
    // at the next run, which walks the chain again.
    if (auto s = placerLocal(nomSignaturesRacine, signatures); !s) return s;
    return placerLocal(nomRacine, document);
}

Resultat<std::optional<maj::Racine>> Client::racineSuivante(const Contexte& ctx, const maj::Racine& courante,
                                                        std::vector<std::string>& bases,
                                                        std::string_view requeteInedite) const {
    const std::string nom = cheminRacine(courante.Version + 1);
    const std::string nomSignatures = nom + ".sig";
    // The first server that has the root or says it has none decides; one
    // that cannot answer, or serves a root that fails its check, gives way
    // to the next. The mirrors known from the state follow the base URL.
    auto choisisseur = selecteur(bases);
    SuiviServeurs suivi;
    bool avecMiroirs = false;
    std::optional<Erreur> premiere;
    bool refusee = false;  // by a server whose root fails its check
    for (;;) {
        auto choix = choisisseur->choisir(ctx, suivi);
        if (!choix) {
            if (ctx.annule()) return echec(ctx.erreur());
            if (avecMiroirs || !EtatConnu) break;
            avecMiroirs = true;
            std::vector<std::string> miroirs = miroirsUtilisables(EtatConnu().Miroirs, URL);
            if (miroirs.empty()) break;
            bases.insert(bases.end(), miroirs.begin(), miroirs.end());
            choisisseur = selecteur(bases);
            continue;
        }
        suivi.ecartes.push_back(choix->base);
        std::optional<Defaut> defaut;
        const auto lire = [&](const std::string& n) -> Resultat<std::string> {
            auto reponse = demander(ctx, choisisseur, *choix, n + std::string(requeteInedite), 0, -1, true, defaut);
            if (!reponse) return echec(reponse.error());
            return lireCorps(**reponse, n, tailleMaxRacine);
        };
        auto document = lire(nom);
        if (!document && defaut == Defaut::absent) return std::nullopt;
        auto signatures = document ? lire(nomSignatures) : Resultat<std::string>(echec(document.error()));
        // A root published without its signatures is no link yet.
        if (document && !signatures && defaut == Defaut::absent) signatures = std::string();
        if (document && signatures) {
            auto suivante = verifierSuivante(courante, *document, *signatures);
            if (suivante) {
                if (auto s = conserverRacine(*document, *signatures); !s)
                    return echec(erreurf("conservation de la racine %d : %w", suivante->Version, s.error()));
                return std::optional<maj::Racine>(std::move(*suivante));
            }
            refusee = true;
            continue;
        }
        if (ctx.annule()) return echec(ctx.erreur());
        if (defaut && defaut != Defaut::absent) choisisseur->echoue(choix->base, *defaut);
        if (!premiere) premiere = document ? signatures.error() : document.error();
    }
    // A root that no server gives in a form that holds ends the chain: the
    // manifest is checked against the roots before it.
    if (refusee) return std::nullopt;
    if (premiere) return echec(echecServeur(*premiere));
    return echec(erreurf("serveur de mises à jour injoignable : %s : aucun serveur ne reste à essayer", nom));
}

Statut Client::suivreRacines(const Contexte& ctx, std::string_view requeteInedite) {
    maj::Racine courante = RacineConservee();
    // A floor stays due from the root that brought it until a manifest is
    // applied under it: the kept root's, or the newest met on the way.
    const auto noterPlancher = [this](const maj::Racine& r) {
        if (r.Plancher) plancher_ = PlancherRacine{r.Version, *r.Plancher};
    };
    plancher_.reset();
    noterPlancher(courante);
    std::vector<std::string> bases{URL};
    for (int pas = 0; pas < pasMaxRacines; ++pas) {
        auto suivante = racineSuivante(ctx, courante, bases, requeteInedite);
        if (!suivante) return echec(suivante.error());
        if (!*suivante) break;
        courante = std::move(**suivante);
        noterPlancher(courante);
    }
    racine_ = std::move(courante);
    return {};
}

std::optional<std::int64_t> Client::plancher(const Etat& etat) const {
    if (!plancher_ || plancher_->racine <= etat.RacinePlancher) return std::nullopt;
    return plancher_->version;
}

}  // namespace kavri::maj
