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
    // The child's state owns the link, which so lives no longer than the
    // state it cancels.
    c.etat_->lienParent = std::make_unique<Rappel>(*this, [e = c.etat_.get()] { e->annuler(); });
    return c;
}

void Contexte::annuler() const { etat_->annuler(); }

void Contexte::Etat::annuler() {
    std::unique_lock verrou(mu);
    if (annule.load(std::memory_order_relaxed)) return;
    annule.store(true, std::memory_order_release);
    annuleur = std::this_thread::get_id();
    reveil.notify_all();
    // Each function is called without the lock, so that it may take locks of
    // its own or remove other Rappels.
    while (!rappels.empty()) {
        Rappel* r = rappels.back();
        rappels.pop_back();
        enCours = r;
        verrou.unlock();
        r->fonction_();
        verrou.lock();
        enCours = nullptr;
        fini.notify_all();
    }
}

Statut Contexte::attendre(std::chrono::milliseconds duree) const {
    std::unique_lock verrou(etat_->mu);
    if (etat_->reveil.wait_for(verrou, duree, [this] { return annule(); })) return echec(erreur());
    return {};
}

Contexte::Rappel::Rappel(const Contexte& ctx, std::function<void()> fonction)
    : etat_(ctx.etat_), fonction_(std::move(fonction)) {
    {
        std::lock_guard verrou(etat_->mu);
        if (!etat_->annule.load(std::memory_order_relaxed)) {
            etat_->rappels.push_back(this);
            return;
        }
    }
    fonction_();
}

Contexte::Rappel::~Rappel() {
    std::unique_lock verrou(etat_->mu);
    if (auto i = std::ranges::find(etat_->rappels, this); i != etat_->rappels.end()) {
        etat_->rappels.erase(i);
        return;
    }
    // Being called: wait for the end, unless this thread is the one calling
    // (a function that removes its own Rappel).
    if (etat_->annuleur != std::this_thread::get_id())
        etat_->fini.wait(verrou, [this] { return etat_->enCours != this; });
}

}  // namespace kavri
