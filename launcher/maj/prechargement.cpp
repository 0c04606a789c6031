// The pre-load of the next release: what its update would download against
// the game folder as it is now, fetched into "kavri-temp" ahead of its
// launch, where that update finds it: whole received objects, which it
// takes without a request, and the chunks' reserves of the files it makes
// from chunks. No game file and no state is written.
#include "maj/prechargement.hpp"

#include <atomic>
#include <charconv>
#include <string_view>
#include <unordered_set>

#include "commun/parallele.hpp"
#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/morceaux/assemblage.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

constexpr std::int64_t travailleursParDefaut = 4;
constexpr std::string_view etapePrechargement = "Préchargement de la prochaine version…";
// The most bytes of a list this launcher writes: a hash of 65 bytes a line
// for the objects of the largest manifest it accepts.
constexpr std::int64_t tailleMaxListe = 64 << 20;

std::string cheminListe(const std::string& temporaire) {
    return temporaire + "/" + std::string(nomListePrechargement);
}

}  // namespace

Statut noterPrechargement(const std::string& temporaire, std::int64_t version, const Plan& plan) {
    std::string liste = std::to_string(version) + "\n";
    for (const FichierPrevu& f : plan.ATelecharger)
        if (f.Source == Provenance::serveur) liste += f.H + "\n";
    return plateforme::ecrireFichier(cheminListe(temporaire), liste);
}

void viderTemporaire(const std::string& temporaire, std::int64_t version) {
    auto liste = plateforme::lireFichier(cheminListe(temporaire), tailleMaxListe);
    std::int64_t prevue = 0;
    std::unordered_set<std::string_view> objets;
    if (liste) {
        std::string_view reste = *liste;
        const std::size_t fin = reste.find('\n');
        const std::string_view premiere = reste.substr(0, fin);
        if (std::from_chars(premiere.data(), premiere.data() + premiere.size(), prevue).ec != std::errc()) prevue = 0;
        reste.remove_prefix(fin == std::string_view::npos ? reste.size() : fin + 1);
        while (!reste.empty()) {
            const std::size_t n = reste.find('\n');
            objets.insert(reste.substr(0, n));
            reste.remove_prefix(n == std::string_view::npos ? reste.size() : n + 1);
        }
    }
    if (prevue <= version) {
        (void)plateforme::supprimerTout(temporaire);
        return;
    }
    auto entrees = plateforme::listerDossier(temporaire);
    if (!entrees) return;
    for (const plateforme::EntreeDossier& e : *entrees) {
        if (e.nom == nomListePrechargement) continue;
        // "<hash>.part", "<hash>.morceaux", "<hash>.journal": the hash is
        // what comes before the first dot.
        if (objets.contains(std::string_view(e.nom).substr(0, e.nom.find('.')))) continue;
        const std::string chemin = temporaire + "/" + e.nom;
        (void)(e.dossier ? plateforme::supprimerTout(chemin) : plateforme::supprimer(chemin));
    }
}

Statut Client::Precharger(const Contexte& ctx, const maj::Manifeste& prochain, const Etat& etat) const {
    // The plan against the folder as it is; the records it refreshes are a
    // copy, never saved.
    Etat copie = etat;
    auto plan = Verifier(ctx, prochain, copie, false);
    if (!plan) return echec(plan.error());
    if (plan->ATelecharger.empty()) return {};
    // The update's own check, which counts what is already received.
    if (auto s = verifierEspace(*this, prochain, *plan); !s) return s;
    const std::string temporaire = local("kavri-temp");
    if (auto s = plateforme::creerDossiers(temporaire); !s) return s;
    if (auto s = noterPrechargement(temporaire, prochain.Version, *plan); !s) return s;

    std::vector<std::uint32_t> chefs;
    std::int64_t total = 0;
    for (std::uint32_t i = 0; i < plan->ATelecharger.size(); ++i) {
        if (plan->ATelecharger[i].Source != Provenance::serveur) continue;
        chefs.push_back(i);
        total += plan->ATelecharger[i].TailleTelechargee();
    }
    prevoir(total);
    std::atomic<std::int64_t> fait{0};
    Assemblage assemblage(*this, prochain, *plan);
    auto traiter = [&](const Contexte& travail, std::size_t numero) -> Statut {
        const Fichier& f = plan->ATelecharger[chefs[numero]];
        const Progres relais = [&](std::int64_t d) {
            const std::int64_t n = fait.fetch_add(d, std::memory_order_relaxed) + d;
            if (Signal)
                Signal(Progression{TypeEtape::telechargementMiseAJour, std::string(etapePrechargement), n, total, f.C});
        };
        if (auto s = assemblage.precharger(travail, f, local(f.C), relais); !s)
            return echec(erreurf("%s : %w", f.C, s.error()));
        return {};
    };
    const std::int64_t n = Paralle > 0 ? Paralle : travailleursParDefaut;
    return enParallele(ctx, static_cast<std::size_t>(n), chefs.size(), traiter);
}

}  // namespace kavri::maj
