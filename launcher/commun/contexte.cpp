#include "commun/contexte.hpp"

#include <algorithm>
#include <thread>

namespace kavri {

const Erreur& ErrAnnule() {
    static const Erreur e("opération annulée");
    return e;
}

Contexte::Contexte() : etat_(std::make_shared<Etat>()) {}

Contexte Contexte::enfant() const {
    Contexte c;
    std::stop_source source = c.etat_->source;
    c.etat_->lienParent = std::make_unique<std::stop_callback<std::function<void()>>>(
        jeton(), std::function<void()>([source]() mutable { source.request_stop(); }));
    return c;
}

void Contexte::annuler() const { etat_->source.request_stop(); }

Statut Contexte::attendre(std::chrono::milliseconds duree) const {
    // The wait looks at the context every few milliseconds instead of being
    // woken by a stop callback: removing a callback that the cancelling
    // thread ran can hang for good with the Windows build's threads library
    // (seen under Wine).
    constexpr std::chrono::milliseconds tranche(10);
    const auto fin = std::chrono::steady_clock::now() + duree;
    for (;;) {
        if (annule()) return echec(erreur());
        const auto reste = fin - std::chrono::steady_clock::now();
        if (reste <= std::chrono::steady_clock::duration::zero()) return {};
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(reste, tranche));
    }
}

}  // namespace kavri
