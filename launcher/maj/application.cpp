// Applying a plan: the objects are downloaded by a pool of workers, one group
// of files sharing an object at a time, then the files the manifest no longer
// lists are deleted and the new version is recorded in the state.
#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commun/parallele.hpp"
#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

constexpr std::int64_t travailleursParDefaut = 4;
constexpr std::string_view etapeTelechargement = "Téléchargement de la mise à jour…";

// The entries of the plan that share one object, in plan order; the first
// one is downloaded, the others are copies of it.
using Groupe = std::vector<const Fichier*>;

std::vector<Groupe> grouperParObjet(const Plan& plan, std::int64_t& total) {
    std::vector<Groupe> groupes;
    std::unordered_map<std::string_view, std::size_t> parHash;
    total = 0;
    for (const Fichier& f : plan.ATelecharger) {
        auto [it, nouveau] = parHash.try_emplace(f.H, groupes.size());
        if (nouveau) {
            groupes.emplace_back();
            total += f.TailleTelechargee();
        }
        groupes[it->second].push_back(&f);
    }
    return groupes;
}

// Downloads every group of the plan on the client's workers and records each
// placed file in `etat`.
Statut telechargerGroupes(const Client& client, const Contexte& ctx, const Plan& plan, Etat& etat) {
    std::int64_t total = 0;
    const std::vector<Groupe> groupes = grouperParObjet(plan, total);
    std::atomic<std::int64_t> fait{0};
    std::mutex mu;  // guards `etat.Fichiers` while the workers run

    auto enregistrer = [&](const Fichier& f) {
        auto info = plateforme::infoFichier(client.local(f.C));
        if (!info) return;
        std::string cle = minuscules(f.C);
        EtatFichier e{f.C, f.H, f.T, info->mtimeNs};
        std::lock_guard verrou(mu);
        etat.Fichiers.insert_or_assign(std::move(cle), std::move(e));
    };

    auto traiter = [&](const Contexte& travail, std::size_t numero) -> Statut {
        const Groupe& groupe = groupes[numero];
        const Fichier& chef = *groupe.front();
        const std::string destination = client.local(chef.C);
        const Progres relais = [&](std::int64_t d) {
            const std::int64_t f = fait.fetch_add(d, std::memory_order_relaxed) + d;
            if (client.Signal)
                client.Signal(
                    Progression{TypeEtape::telechargementMiseAJour, std::string(etapeTelechargement), f, total, chef.C});
        };
        if (auto s = client.telecharger(travail, chef, destination, relais); !s)
            return echec(erreurf("%s : %w", chef.C, s.error()));
        enregistrer(chef);
        for (std::size_t i = 1; i < groupe.size(); ++i) {
            const Fichier& f = *groupe[i];
            if (auto s = client.dupliquer(destination, f); !s)
                return echec(erreurf("%s : %w", f.C, s.error()));
            enregistrer(f);
        }
        return {};
    };

    const std::int64_t n = client.Paralle > 0 ? client.Paralle : travailleursParDefaut;
    return enParallele(ctx, static_cast<std::size_t>(n), groupes.size(), traiter);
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

    // What was placed before a failure stays recorded.
    Statut s = telechargerGroupes(*this, ctx, plan, etat);
    if (s && ctx.annule()) s = echec(ctx.erreur());
    if (s) s = supprimerObsoletes(*this, plan, etat);
    if (!s) {
        (void)ecrireEtat(etat);
        return s;
    }

    etat.Version = m.Version;
    etat.Libelle = m.Libelle;
    etat.Lancer = m.Lancer;
    if (s = ecrireEtat(etat); !s) return s;
    (void)plateforme::supprimerTout(temporaire);
    return {};
}

}  // namespace kavri::maj
