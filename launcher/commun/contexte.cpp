#include "commun/contexte.hpp"

#include <condition_variable>
#include <mutex>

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
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock verrou(m);
    if (cv.wait_for(verrou, jeton(), duree, [] { return false; }) || annule()) return echec(erreur());
    return {};
}

}  // namespace kavri
