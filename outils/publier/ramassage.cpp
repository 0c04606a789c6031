#include "publier/ramassage.hpp"

#include <algorithm>

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/manifeste.hpp"
#include "publier/horloge.hpp"
#include "publier/stockage_arbre.hpp"

namespace kavri::publier {

namespace {

// Adds what the bucket serves now on channel `canal` to what stays, once
// sure that the tree's history knows it: a copy of the tree that is behind,
// or one whose upload failed, would otherwise remove what the live release
// names. A named channel the bucket does not serve yet adds nothing.
Statut ajouterServi(Stockage& seau, Stockage& arbre, const std::string& sortie, std::string_view canal,
                    References& references) {
    const std::string chemin = maj::cheminManifeste(canal);
    auto servi = seau.lire(chemin);
    if (!servi) return echec(servi.error());
    if (!*servi && !canal.empty()) return {};
    if (!*servi) return echec(fmt("%s est absent : rien ne dit quels objets du seau servent", seau.designation(chemin)));
    auto m = maj::decoderManifeste(**servi);
    if (!m) return echec(erreurf("%s : %w", seau.designation(chemin), m.error()));
    auto connu = arbre.lire(nomHistorique(m->Version, canal));
    if (!connu) return echec(connu.error());
    if (*connu != *servi)
        return echec(fmt("%s sert la version %d du canal %s, que l'historique de %s n'a pas sous ce contenu : ce "
                         "dossier n'est pas celui de la dernière publication vers ce seau (ou il est en retard) ; "
                         "ramassez depuis celui-là",
                         seau.designation(""), m->Version, maj::nomLisibleCanal(canal), sortie));
    if (auto s = ajouterReferences(**servi, references); !s) return s;
    return ajouterReferencesDesigne(**servi, seau, references);
}

}  // namespace

bool reference(std::string_view nom, const References& references) {
    if (nom.starts_with("paquet/")) return references.chemins.contains(std::string(nom));
    // "fichiers/ab/abcd.gz" gives "abcd.gz" here, then "abcd" below.
    std::string_view base = nom.substr(nom.rfind('/') + 1);
    base = base.substr(0, base.find('.'));  // "<h>" of "<h>" and "<h>.gz"
    return references.hashes.contains(std::string(base));
}

Resultat<PlanRamassage> planifierRamassage(Stockage& stockage, const References& references, std::int64_t limiteS) {
    std::vector<ObjetStocke> objets;
    for (std::string_view dossier : {"fichiers", "paquet"}) {
        auto liste = stockage.lister(dossier);
        if (!liste) return echec(liste.error());
        std::move(liste->begin(), liste->end(), std::back_inserter(objets));
    }
    std::sort(objets.begin(), objets.end(), [](const ObjetStocke& a, const ObjetStocke& b) { return a.nom < b.nom; });
    PlanRamassage plan;
    for (auto& o : objets) {
        // Such a name is not one a publication writes, and a request for it
        // may reach another object once its path is normalised.
        if (!maj::CheminSur(o.nom)) {
            plan.etrangers.push_back(std::move(o.nom));
            continue;
        }
        auto& liste = reference(o.nom, references) ? plan.gardes : o.dateS > limiteS ? plan.jeunes : plan.retraits;
        liste.push_back({std::move(o.nom), o.taille});
    }
    return plan;
}

Resultat<BilanRamassage> ramasser(const OptionsRamassage& o, const std::function<void(const Retrait&)>& annoncer) {
    if (o.garder < 1) return echec(fmt("garder %d manifestes : il en faut au moins un", o.garder));
    StockageArbre arbre(o.sortie);
    std::optional<Seau> seau;
    if (o.seau) seau.emplace(*o.seau);
    Stockage& cible = seau ? static_cast<Stockage&>(*seau) : arbre;

    // A trial only reads: it takes no lock, neither stops a publication
    // nor is stopped by one, and tells what a run would do at that moment.
    std::unique_ptr<VerrouStockage> verrouArbre, verrouSeau;
    if (!o.essai) {
        auto pris = arbre.verrouiller("ramassage", 0);
        if (!pris) return echec(pris.error());
        verrouArbre = std::move(*pris);
    }
    auto references = referencesDesDerniers(o.sortie, o.garder);
    if (!references) return echec(references.error());
    if (seau) {
        if (!o.essai) {
            auto pris = seau->verrouiller("ramassage", 0);
            if (!pris) return echec(pris.error());
            verrouSeau = std::move(*pris);
        }
        auto canaux = canauxDeLArbre(o.sortie);
        if (!canaux) return echec(canaux.error());
        canaux->insert(canaux->begin(), std::string());
        for (const auto& canal : *canaux)
            if (auto s = ajouterServi(*seau, arbre, o.sortie, canal, *references); !s) return echec(s.error());
    }
    auto plan = planifierRamassage(cible, *references, secondesMaintenant() - o.graceS);
    if (!plan) return echec(plan.error());

    BilanRamassage bilan;
    bilan.versions = references->versions;
    bilan.gardes = static_cast<std::int64_t>(plan->gardes.size());
    bilan.jeunesGardes = static_cast<std::int64_t>(plan->jeunes.size());
    bilan.etrangers = std::move(plan->etrangers);
    for (auto& r : plan->retraits) {
        if (!o.essai)
            if (Statut s = cible.supprimer(r.nom); !s) return echec(s.error());
        if (annoncer) annoncer(r);
        bilan.retires.push_back(std::move(r));
    }
    // A failure to release the bucket's lock is told.
    if (verrouSeau)
        if (Statut s = verrouSeau->lever(); !s) return echec(s.error());
    return bilan;
}

}  // namespace kavri::publier
