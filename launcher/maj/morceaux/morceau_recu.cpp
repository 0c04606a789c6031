#include "maj/morceaux/morceau_recu.hpp"

#include <cstring>

#include "maj/morceaux/plages.hpp"

namespace kavri::maj {

namespace {

// The server's bytes fail their check: that server is not to be asked again.
Erreur erreurMorceau() { return Erreur("morceau reçu corrompu", ErrContenuRefuse()); }

}  // namespace

Statut MorceauRecu::commencer(const Morceau& attendu, std::uint32_t stocke, bool gzip) {
    attendu_ = attendu;
    restant_ = stocke;
    gzip_ = gzip;
    fini_ = false;
    produit_ = 0;
    // The index bounds every length by morceauMax; the content is held whole.
    contenu_.resize(attendu.T);
    if (!gzip) return stocke == attendu.T ? Statut{} : echec(erreurMorceau());
    if (flux_) return flux_->recommencer();
    auto flux = FluxInflate::ouvrir(CadreZlib::gzip);
    if (!flux) return echec(flux.error());
    flux_.emplace(std::move(*flux));
    return {};
}

Statut MorceauRecu::ajouter(std::string_view octets) {
    if (octets.size() > restant_) return echec(erreurMorceau());
    restant_ -= static_cast<std::uint32_t>(octets.size());
    if (!gzip_) {
        std::memcpy(contenu_.data() + produit_, octets.data(), octets.size());
        produit_ += octets.size();
        return {};
    }
    flux_->entree(octets.data(), octets.size());
    while (flux_->entreeRestante() > 0) {
        // Nothing may follow the member's end, and it may not give more than
        // the chunk's length.
        if (fini_) return echec(erreurMorceau());
        flux_->sortie(contenu_.data() + produit_, contenu_.size() - produit_);
        const int r = flux_->inflate();
        produit_ = contenu_.size() - flux_->sortieRestante();
        if (r == Z_STREAM_END) {
            fini_ = true;
        } else if (r != Z_OK || (flux_->sortieRestante() == 0 && flux_->entreeRestante() > 0)) {
            // Damaged data, or more content than the chunk's length.
            return echec(erreurMorceau());
        }
    }
    return {};
}

Resultat<std::string_view> MorceauRecu::finir() {
    if (restant_ != 0 || (gzip_ && !fini_) || produit_ != attendu_.T) return echec(erreurMorceau());
    const auto* octets = reinterpret_cast<const std::uint8_t*>(contenu_.data());
    if (idMorceau({octets, contenu_.size()}) != attendu_.E) return echec(erreurMorceau());
    return std::string_view(contenu_);
}

}  // namespace kavri::maj
