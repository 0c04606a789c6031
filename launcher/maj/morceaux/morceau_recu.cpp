#include "maj/morceaux/morceau_recu.hpp"

#include <cstring>

#include "maj/morceaux/plages.hpp"

namespace kavri::maj {

namespace {

// The server's bytes fail their check: that server is not to be asked again.
Erreur erreurMorceau() { return Erreur("morceau reçu corrompu", ErrContenuRefuse()); }

}  // namespace

MorceauRecu::MorceauRecu() = default;

MorceauRecu::~MorceauRecu() {
    if (pret_) inflateEnd(&flux_);
}

Statut MorceauRecu::commencer(const Morceau& attendu, std::uint32_t stocke, bool gzip) {
    attendu_ = attendu;
    restant_ = stocke;
    gzip_ = gzip;
    fini_ = false;
    produit_ = 0;
    // The index bounds every length by morceauMax; the content is held whole.
    contenu_.resize(attendu.T);
    if (!gzip) return stocke == attendu.T ? Statut{} : echec(erreurMorceau());
    const int r = pret_ ? inflateReset(&flux_) : inflateInit2(&flux_, 16 + MAX_WBITS);
    if (r != Z_OK) return echec(Erreur("mémoire insuffisante pour la décompression"));
    pret_ = true;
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
    flux_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
    flux_.avail_in = static_cast<uInt>(octets.size());
    while (flux_.avail_in > 0) {
        // Nothing may follow the member's end, and it may not give more than
        // the chunk's length.
        if (fini_) return echec(erreurMorceau());
        flux_.next_out = reinterpret_cast<Bytef*>(contenu_.data() + produit_);
        flux_.avail_out = static_cast<uInt>(contenu_.size() - produit_);
        const int r = inflate(&flux_, Z_NO_FLUSH);
        produit_ = contenu_.size() - flux_.avail_out;
        if (r == Z_STREAM_END) {
            fini_ = true;
        } else if (r != Z_OK || (flux_.avail_out == 0 && flux_.avail_in > 0)) {
            // Damaged data, or more content than the chunk's length.
            return echec(erreurMorceau());
        }
    }
    return {};
}

Resultat<std::string_view> MorceauRecu::finir() {
    if (restant_ != 0 || (gzip_ && !fini_) || produit_ != attendu_.T) return echec(erreurMorceau());
    const auto* octets = reinterpret_cast<const std::uint8_t*>(contenu_.data());
    if (empreinteMorceau({octets, contenu_.size()}) != attendu_.E) return echec(erreurMorceau());
    return std::string_view(contenu_);
}

}  // namespace kavri::maj
