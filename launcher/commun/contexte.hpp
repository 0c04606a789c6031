#pragma once
// The cancellation context given to every piece of work. A child context is
// cancelled with its parent and can also be cancelled alone. Work observes
// `annule()`, waits through `attendre`, and returns `erreur()` when cancelled.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "commun/erreur.hpp"

namespace kavri {

// The error of cancelled work. Callers tell a cancellation by asking their
// own context, never by this text.
const Erreur& ErrAnnule();

class Contexte {
public:
    Contexte();  // a new root context, cancelled only by `annuler`
    Contexte enfant() const;

    void annuler() const;
    bool annule() const { return etat_->source.stop_requested(); }
    std::stop_token jeton() const { return etat_->source.get_token(); }
    Erreur erreur() const { return ErrAnnule(); }

    // Waits `duree` or until cancelled; returns the cancellation error then.
    Statut attendre(std::chrono::milliseconds duree) const;

private:
    struct Etat {
        std::stop_source source;
        std::unique_ptr<std::stop_callback<std::function<void()>>> lienParent;
    };
    std::shared_ptr<Etat> etat_;
};

}  // namespace kavri
