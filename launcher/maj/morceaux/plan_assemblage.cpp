/*
 * Turns an index and a catalogue of local sources into the ordered placements of a new file and
 * the list of chunks to fetch. partiesNecessaires comes first and tells which lower parts must be
 * read. calculer then asks the catalogue about the same groups, so both calls need the same
 * catalogue. It walks the groups in order with three running counters, which advance for local
 * groups as well.
 */
#include "maj/morceaux/plan_assemblage.hpp"

#include <unordered_map>

namespace kavri::maj {

std::vector<std::size_t> PlanAssemblage::partiesNecessaires(const IndexMorceaux& index,
                                                            const MorceauxLocaux& catalogue) {
    std::vector<std::size_t> groupes;
    for (std::size_t g = 0; g < index.Groupes.size(); ++g)
        if (!catalogue.groupe(index.Groupes[g])) groupes.push_back(g);
    return groupes;
}

// `sortie`: where the bytes go in the new file.
void PlanAssemblage::ajouterLocal(EmplacementLocal ou, std::int64_t longueur, std::int64_t sortie,
                                  std::optional<std::size_t> installe) {
    // When `installe` is empty the comparison is false, so nothing counts as in place.
    const Origine origine = ou.source == installe && ou.position == sortie ? Origine::enPlace : Origine::local;
    if (!placements_.empty()) {
        Placement& d = placements_.back();
        // Placements are appended in output order, so only the source side needs checking: a run
        // at 100 of length 50 absorbs bytes at 150 of the same source.
        if (d.origine == origine && d.local.source == ou.source && d.local.position + d.longueur == ou.position) {
            d.longueur += longueur;
            return;
        }
    }
    placements_.push_back(Placement{origine, longueur, ou, 0});
}

Resultat<PlanAssemblage> PlanAssemblage::calculer(const IndexMorceaux& index,
                                                  std::span<const std::vector<Morceau>> parties,
                                                  const MorceauxLocaux& catalogue,
                                                  std::optional<std::size_t> installe) {
    if (parties.size() != index.Groupes.size()) return echec("plan d'assemblage : parties basses manquantes");
    PlanAssemblage plan;
    std::unordered_map<IdMorceau, std::uint32_t, HacheIdMorceau> premiers;  // fetched chunk → its number
    std::uint32_t numero = 0;
    std::int64_t objet = 0;   // where the group's stored form starts in the object
    std::int64_t sortie = 0;  // where the group starts in the new file
    for (std::size_t g = 0; g < index.Groupes.size(); ++g) {
        const GroupeIndex& groupe = index.Groupes[g];
        if (auto ou = catalogue.groupe(groupe)) {
            plan.ajouterLocal(*ou, static_cast<std::int64_t>(groupe.T), sortie, installe);
        } else {
            if (parties[g].size() != groupe.Morceaux) return echec("plan d'assemblage : partie basse manquante");
            std::int64_t position = objet, ici = sortie;
            for (std::size_t i = 0; i < parties[g].size(); ++i) {
                const Morceau& m = parties[g][i];
                const std::uint32_t stocke = index.Brut ? m.T : m.Z;
                if (auto local = catalogue.morceau(m)) {
                    plan.ajouterLocal(*local, m.T, ici, installe);
                } else {
                    // If chunk 7 has the hash of chunk 2, already to be fetched, the map keeps 2:
                    // the placement points to 2 and nothing more is fetched.
                    const auto [premier, nouveau] = premiers.try_emplace(m.E, numero + static_cast<std::uint32_t>(i));
                    plan.placements_.push_back(Placement{Origine::serveur, m.T, {}, premier->second});
                    if (nouveau) plan.manquants_.push_back(MorceauManquant{premier->second, position, stocke, m});
                }
                // Advances for local and repeated chunks too, since their stored bytes still take
                // up room in the object.
                position += stocke;
                ici += m.T;
            }
        }
        numero += groupe.Morceaux;
        objet += static_cast<std::int64_t>(groupe.Z);
        sortie += static_cast<std::int64_t>(groupe.T);
    }
    return plan;
}

std::int64_t PlanAssemblage::octetsManquants() const {
    std::int64_t octets = 0;
    for (const MorceauManquant& m : manquants_) octets += m.morceau.T;
    return octets;
}

}  // namespace kavri::maj
