#include "maj/hachage_differe.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kavri::maj {

HachageDiffere::HachageDiffere() {
    for (Bloc& b : blocs_) b.octets = std::make_unique_for_overwrite<char[]>(tailleBloc);
    try {
        aide_.emplace([this] { hacherEnAttente(); });
    } catch (const std::system_error&) {
        // No thread: `envoyerBloc` hashes each block itself.
    }
}

HachageDiffere::~HachageDiffere() {
    if (!aide_) return;
    {
        std::lock_guard verrou(mu_);
        arret_ = true;
    }
    cvEnvoye_.notify_one();
    aide_->join();
}

void HachageDiffere::hacherEnAttente() {
    std::unique_lock verrou(mu_);
    for (;;) {
        cvEnvoye_.wait(verrou, [&] { return haches_ < envoyes_ || arret_; });
        if (haches_ == envoyes_) return;  // stopped with nothing left
        Bloc& b = blocs_[haches_ % nombreBlocs];
        verrou.unlock();
        sha_->ajouter(b.octets.get(), b.taille);
        verrou.lock();
        b.taille = 0;  // free for the caller to fill again
        ++haches_;
        cvHache_.notify_one();
    }
}

void HachageDiffere::envoyerBloc() {
    if (!aide_) {
        Bloc& b = blocs_[0];
        sha_->ajouter(b.octets.get(), b.taille);
        b.taille = 0;
        return;
    }
    {
        std::lock_guard verrou(mu_);
        ++envoyes_;
    }
    cvEnvoye_.notify_one();
}

void HachageDiffere::ajouter(const void* donnees, std::size_t taille) {
    const char* p = static_cast<const char*>(donnees);
    while (taille > 0) {
        // The block being filled is the next one to send; the helper may
        // still be hashing what it held last time round.
        std::size_t k = 0;
        if (aide_) {
            std::unique_lock verrou(mu_);
            cvHache_.wait(verrou, [&] { return envoyes_ - haches_ < nombreBlocs; });
            k = envoyes_ % nombreBlocs;
        }
        Bloc& b = blocs_[k];
        const std::size_t n = std::min(taille, tailleBloc - b.taille);
        std::memcpy(b.octets.get() + b.taille, p, n);
        b.taille += n;
        p += n;
        taille -= n;
        if (b.taille == tailleBloc) envoyerBloc();
    }
}

std::string HachageDiffere::finirHex() {
    if (aide_) {
        // The block being filled, once the helper no longer holds it.
        {
            std::unique_lock verrou(mu_);
            cvHache_.wait(verrou, [&] { return envoyes_ - haches_ < nombreBlocs; });
        }
        if (blocs_[envoyes_ % nombreBlocs].taille > 0) envoyerBloc();
        std::unique_lock verrou(mu_);
        cvHache_.wait(verrou, [&] { return haches_ == envoyes_; });
    } else if (blocs_[0].taille > 0) {
        envoyerBloc();
    }
    std::string empreinte = sha_->finirHex();
    sha_.emplace();
    return empreinte;
}

}  // namespace kavri::maj
