/*
 * Decides, file by file, whether content is fetched or copied from the earlier entry with the same
 * hash.
 */
#include "maj/plan.hpp"

namespace kavri::maj {

void Planification::prevoir(const Fichier& fichier) {
    const auto indice = static_cast<std::uint32_t>(plan_.ATelecharger.size());
    // A known hash keeps its first index, so a copy's model is always a fetching entry.
    const auto [trouve, nouveau] = serveur_.try_emplace(fichier.H, indice);
    if (nouveau) {
        plan_.ATelecharger.push_back(FichierPrevu{fichier, Provenance::serveur, 0});
        plan_.Octets += fichier.TailleTelechargee();
    } else {
        plan_.ATelecharger.push_back(FichierPrevu{fichier, Provenance::copie, trouve->second});
    }
}

}  // namespace kavri::maj
