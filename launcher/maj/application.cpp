// Applying a plan: the planned files that no record vouches for are noted in
// the saved state, the objects are downloaded by a pool of workers, one group
// of files sharing an object at a time, then the files the manifest no longer
// lists are deleted and the new version is recorded in the state.
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "commun/parallele.hpp"
#include "commun/texte.hpp"
#include "maj/morceaux/assemblage.hpp"
#include "maj/client.hpp"
#include "maj/ecritures_en_cours.hpp"
#include "maj/prechargement.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

constexpr std::int64_t travailleursParDefaut = 4;
constexpr std::string_view etapeTelechargement = "Téléchargement de la mise à jour…";

constexpr std::uint32_t aucune = std::numeric_limits<std::uint32_t>::max();

// The groups of the plan: each entry that fetches an object, in plan order,
// followed by the entries that copy its placed file, in plan order too.
struct Groupes {
    std::vector<std::uint32_t> chefs;  // the entries that fetch an object
    std::vector<std::uint32_t> suite;  // for each entry, the next copy of its object, or `aucune`
    std::int64_t total = 0;            // the bytes that the fetches transfer
};

Groupes grouper(const Plan& plan) {
    const std::vector<FichierPrevu>& prevus = plan.ATelecharger;
    Groupes g;
    g.suite.assign(prevus.size(), aucune);
    std::vector<std::uint32_t> dernier(prevus.size());  // for each fetch, the last member of its group so far
    for (std::uint32_t i = 0; i < prevus.size(); ++i) {
        const FichierPrevu& p = prevus[i];
        if (p.Source == Provenance::copie) {
            g.suite[dernier[p.Modele]] = i;
            dernier[p.Modele] = i;
            continue;
        }
        g.chefs.push_back(i);
        dernier[i] = i;
        g.total += p.TailleTelechargee();
    }
    return g;
}

// Downloads every group of the plan on the client's workers and records each
// placed file in `etat`.
Statut telechargerGroupes(const Client& client, const Contexte& ctx, const Manifeste& m, const Plan& plan,
                          Etat& etat) {
    const Groupes groupes = grouper(plan);
    // A file made from chunks transfers less than its object: the total
    // drops by the difference, so that the counts stay bytes transferred and
    // still meet at the end.
    std::atomic<std::int64_t> total{groupes.total};
    client.prevoir(groupes.total);
    std::atomic<std::int64_t> fait{0};
    Assemblage assemblage(client, m, plan);
    std::mutex mu;  // guards `etat.Fichiers` while the workers run

    auto enregistrer = [&](const Fichier& f) {
        auto info = plateforme::infoFichier(client.local(f.C));
        if (!info) return;
        std::string cle = minuscules(f.C);
        EtatFichier e{f.C, f.H, f.T, info->mtimeNs};
        std::lock_guard verrou(mu);
        enregistrerPlace(etat, std::move(cle), std::move(e));
    };

    auto traiter = [&](const Contexte& travail, std::size_t numero) -> Statut {
        const std::uint32_t indiceChef = groupes.chefs[numero];
        const Fichier& chef = plan.ATelecharger[indiceChef];
        const std::string destination = client.local(chef.C);
        auto signaler = [&](std::int64_t f, std::int64_t t) {
            if (client.Signal)
                client.Signal(
                    Progression{TypeEtape::telechargementMiseAJour, std::string(etapeTelechargement), f, t, chef.C});
        };
        const Progres relais = [&](std::int64_t d) {
            signaler(fait.fetch_add(d, std::memory_order_relaxed) + d, total.load(std::memory_order_relaxed));
        };
        const Progres epargne = [&](std::int64_t d) {
            const std::int64_t t = total.fetch_sub(d, std::memory_order_relaxed) - d;
            client.epargner(d);
            signaler(fait.load(std::memory_order_relaxed), t);
        };
        if (auto s = assemblage.placer(travail, chef, destination, relais, epargne); !s)
            return echec(erreurf("%s : %w", chef.C, s.error()));
        enregistrer(chef);
        for (std::uint32_t i = groupes.suite[indiceChef]; i != aucune; i = groupes.suite[i]) {
            const Fichier& f = plan.ATelecharger[i];
            if (auto s = client.dupliquer(destination, f); !s)
                return echec(erreurf("%s : %w", f.C, s.error()));
            enregistrer(f);
        }
        return {};
    };

    const std::int64_t n = client.Paralle > 0 ? client.Paralle : travailleursParDefaut;
    Statut s = enParallele(ctx, static_cast<std::size_t>(n), groupes.chefs.size(), traiter);
    // Each worker reads the two counts at its own moment, so the last report
    // to arrive may pair an old count with a newer total: once every worker
    // has ended, the final counts are reported once more.
    if (s && client.Signal && !groupes.chefs.empty())
        client.Signal(Progression{TypeEtape::telechargementMiseAJour, std::string(etapeTelechargement), fait.load(),
                                  total.load(), {}});
    return s;
}

// Deletes the files the manifest no longer lists and forgets them; stops at
// the first deletion that fails for another reason than a missing file.
Statut supprimerObsoletes(const Client& client, const Plan& plan, Etat& etat) {
    for (const std::string& chemin : plan.ASupprimer) {
        if (CheminSur(chemin)) {
            auto s = plateforme::supprimer(client.local(chemin));
            if (!s && !plateforme::estAbsent(s.error()))
                return echec(erreurf("suppression de %s : %w (le jeu est-il ouvert ?)", chemin, s.error()));
        }
        etat.Fichiers.erase(minuscules(chemin));
    }
    return {};
}

}  // namespace

Statut Client::Appliquer(const Contexte& ctx, const maj::Manifeste& m, Etat& etat, const Plan& plan) const {
    if (auto s = verifierEspace(*this, m, plan); !s) return s;
    const std::string temporaire = local("kavri-temp");
    if (auto s = plateforme::creerDossiers(temporaire); !s) return s;
    bool notes = false;
    for (const Fichier& f : plan.ATelecharger) notes |= noterEnCours(etat, f);
    if (notes)
        if (auto s = ecrireEtat(etat); !s) return s;

    // What was placed before a failure stays recorded.
    Statut s = telechargerGroupes(*this, ctx, m, plan, etat);
    // The mirror that served the run is asked first at the next one.
    if (auto prefere = serveurPrefere()) etat.Serveur = *prefere == URL ? std::string() : *prefere;
    if (s && ctx.annule()) s = echec(ctx.erreur());
    if (s) s = supprimerObsoletes(*this, plan, etat);
    if (!s) {
        (void)ecrireEtat(etat);
        return s;
    }

    // A floor due is spent once a manifest is applied under it.
    if (plancher(etat)) etat.RacinePlancher = plancher_->racine;
    if (!m.Jeu.empty()) etat.Jeu = m.Jeu;
    etat.Canal = m.Canal;
    etat.Version = m.Version;
    etat.Libelle = m.Libelle;
    etat.Lancer = m.Lancer;
    etat.Miroirs = miroirsUtilisables(m.Miroirs, URL);
    if (s = ecrireEtat(etat); !s) return s;
    viderTemporaire(temporaire, m.Version);
    return {};
}

}  // namespace kavri::maj
