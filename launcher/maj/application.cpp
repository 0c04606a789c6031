// Applying a plan: the objects are downloaded by a pool of workers, one group
// of files sharing an object at a time, then the files the manifest no longer
// lists are deleted and the new version is recorded in the state.
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commun/rendezvous.hpp"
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

// Cancels the run and closes the hand-out on every way out, so that no
// worker is left waiting when the threads are joined.
struct FinDeRun {
    const Contexte& run;
    Rendezvous<std::size_t>& file;
    ~FinDeRun() {
        run.annuler();
        file.fermer();
    }
};

}  // namespace

Statut Client::Appliquer(const Contexte& ctx, const maj::Manifeste& m, Etat& etat, const Plan& plan) const {
    const std::string temporaire = local("kavri-temp");
    if (auto s = plateforme::creerDossiers(temporaire); !s) return s;

    std::vector<Groupe> groupes;
    std::int64_t total = 0;
    {
        std::unordered_map<std::string_view, std::size_t> parHash;
        for (const Fichier& f : plan.ATelecharger) {
            auto [it, nouveau] = parHash.try_emplace(f.H, groupes.size());
            if (nouveau) {
                groupes.emplace_back();
                total += f.TailleTelechargee();
            }
            groupes[it->second].push_back(&f);
        }
    }

    const Contexte run = ctx.enfant();
    std::atomic<std::int64_t> fait{0};
    std::mutex mu;  // guards `etat.Fichiers` and `premiere` while the workers run
    std::optional<Erreur> premiere;

    auto enregistrer = [&](const Fichier& f) {
        auto info = plateforme::infoFichier(local(f.C));
        if (!info) return;
        std::string cle = minuscules(f.C);
        EtatFichier e{f.C, f.H, f.T, info->mtimeNs};
        std::lock_guard verrou(mu);
        etat.Fichiers.insert_or_assign(std::move(cle), std::move(e));
    };

    auto traiter = [&](const Groupe& groupe) -> std::optional<Erreur> {
        const Fichier& chef = *groupe.front();
        const std::string destination = local(chef.C);
        const Progres relais = [&](std::int64_t d) {
            const std::int64_t f = fait.fetch_add(d, std::memory_order_relaxed) + d;
            if (Signal)
                Signal(Progression{TypeEtape::telechargementMiseAJour, std::string(etapeTelechargement), f, total, chef.C});
        };
        if (auto s = telecharger(run, chef.H, chef.T, chef.Z, destination, relais); !s)
            return erreurf("%s : %w", chef.C, s.error());
        enregistrer(chef);
        for (std::size_t i = 1; i < groupe.size(); ++i) {
            const Fichier& f = *groupe[i];
            if (auto s = dupliquer(destination, f.C, f.H, f.T, f.Z, f.U); !s) return erreurf("%s : %w", f.C, s.error());
            enregistrer(f);
        }
        return std::nullopt;
    };

    Rendezvous<std::size_t> file;
    auto travailleur = [&] {
        while (auto i = file.recevoir()) {
            // A group taken as the run was being cancelled is not started.
            if (run.annule()) continue;
            if (auto e = traiter(groupes[*i])) {
                std::lock_guard verrou(mu);
                if (!premiere) {
                    premiere = std::move(*e);
                    run.annuler();
                }
            }
        }
    };

    const std::int64_t n = Paralle > 0 ? Paralle : travailleursParDefaut;
    std::optional<Erreur> demarrage;
    {
        std::vector<std::jthread> travailleurs;
        FinDeRun fin{run, file};  // destroyed before the threads are joined
        try {
            // No more workers than groups: nothing to download (the usual
            // start) needs none.
            const std::int64_t utiles = std::min<std::int64_t>(n, static_cast<std::int64_t>(groupes.size()));
            travailleurs.reserve(static_cast<std::size_t>(utiles));
            for (std::int64_t k = 0; k < utiles; ++k) travailleurs.emplace_back(travailleur);
        } catch (const std::system_error& e) {
            demarrage = erreurf("impossible de démarrer les téléchargements : %s", e.what());
        } catch (const std::length_error&) {
            demarrage = Erreur("impossible de démarrer les téléchargements : trop de tâches demandées");
        }
        if (!demarrage) {
            for (std::size_t i = 0; i < groupes.size(); ++i) {
                if (!file.envoyer(i, run.jeton()) || run.annule()) break;
            }
        }
        file.fermer();
        for (auto& t : travailleurs) t.join();
    }

    if (demarrage) return echec(*demarrage);
    if (premiere) {
        (void)ecrireEtat(etat);
        return echec(*premiere);
    }
    if (ctx.annule()) {
        (void)ecrireEtat(etat);
        return echec(ctx.erreur());
    }

    for (const std::string& chemin : plan.ASupprimer) {
        const std::string cle = minuscules(chemin);
        if (CheminSur(chemin)) {
            auto s = plateforme::supprimer(local(chemin));
            if (!s && !plateforme::estAbsent(s.error())) {
                (void)ecrireEtat(etat);
                return echec(erreurf("suppression de %s : %w (le jeu est-il ouvert ?)", chemin, s.error()));
            }
        }
        etat.Fichiers.erase(cle);
    }

    etat.Version = m.Version;
    etat.Libelle = m.Libelle;
    etat.Lancer = m.Lancer;
    if (auto s = ecrireEtat(etat); !s) return s;
    (void)plateforme::supprimerTout(temporaire);
    return {};
}

}  // namespace kavri::maj
