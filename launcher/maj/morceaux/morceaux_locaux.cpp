/*
 * Catalogues the chunks and groups of local files in two hash tables, where each entry gives a
 * source number and an offset from which the bytes can be copied.
 */
#include "maj/morceaux/morceaux_locaux.hpp"

#include <cstring>

namespace kavri::maj {

std::size_t HacheIdMorceau::operator()(const IdMorceau& e) const {
    std::size_t v = 0;
    std::memcpy(&v, e.data(), sizeof v);
    return v;
}

std::size_t MorceauxLocaux::ajouter(std::string chemin, std::span<const Morceau> morceaux) {
    const std::size_t source = chemins_.size();
    chemins_.push_back(std::move(chemin));
    std::int64_t position = 0;
    for (const Morceau& m : morceaux) {
        morceaux_.try_emplace(m.E, Local{{source, position}, m.T});
        position += m.T;
    }
    // Groups are runs of the same chunks, so offsets restart at zero: chunks of 10, 20 and 30
    // bytes, grouped as two and one, give groups at 0 and 30.
    position = 0;
    for (std::span<const Morceau> g : grouper(morceaux)) {
        groupes_.try_emplace(cleGroupe(g), Local{{source, position}, static_cast<std::uint32_t>(g.size())});
        for (const Morceau& m : g) position += m.T;
    }
    return source;
}

std::optional<EmplacementLocal> MorceauxLocaux::morceau(const Morceau& m) const {
    auto it = morceaux_.find(m.E);
    // An entry with the right hash but another length counts as absent.
    if (it == morceaux_.end() || it->second.nombre != m.T) return std::nullopt;
    return it->second.ou;
}

std::optional<EmplacementLocal> MorceauxLocaux::groupe(const GroupeIndex& g) const {
    auto it = groupes_.find(g.Cle);
    if (it == groupes_.end() || it->second.nombre != g.Morceaux) return std::nullopt;
    return it->second.ou;
}

}  // namespace kavri::maj
