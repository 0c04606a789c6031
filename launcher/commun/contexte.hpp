#pragma once
// The cancellation context given to every piece of work. A child context is
// cancelled with its parent and can also be cancelled alone. Work observes
// `annule()`, waits through `attendre`, and returns `erreur()` when cancelled.
//
// The context keeps its own list of functions to call on cancellation, guarded
// by a mutex, and every wait sleeps on a std::condition_variable. It does not
// use std::stop_callback: with the MinGW-w64 libstdc++ (no futex), removing a
// stop_callback whose function another thread is running waits on a semaphore
// whose wake-up can be lost, and the thread then sleeps forever.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri {

// The error of cancelled work. Callers tell a cancellation by asking their
// own context, never by this text.
const Erreur& ErrAnnule();

class Contexte {
    struct Etat;

public:
    Contexte();  // a new root context, cancelled only by `annuler`
    Contexte enfant() const;

    void annuler() const;
    bool annule() const { return etat_->annule.load(std::memory_order_acquire); }
    Erreur erreur() const { return ErrAnnule(); }

    // Waits `duree` or until cancelled; returns the cancellation error then.
    Statut attendre(std::chrono::milliseconds duree) const;

    // Waits on `cv` with `verrou` held until `pret()` holds or the context
    // is cancelled; returns `pret()` as found at the end, the lock held.
    // Whoever makes `pret()` true notifies `cv` under the lock.
    template <class Pret>
    bool attendreQue(std::unique_lock<std::mutex>& verrou, std::condition_variable& cv, Pret pret) const;

    // Calls `fonction` once when the context is cancelled, as long as it
    // lives: on the cancelling thread, or at once in the constructor when it
    // already is. Its destructor returns only once a call running on another
    // thread is over, so it must not run under a lock `fonction` takes.
    class Rappel {
    public:
        Rappel(const Contexte& ctx, std::function<void()> fonction);
        ~Rappel();
        Rappel(const Rappel&) = delete;
        Rappel& operator=(const Rappel&) = delete;

    private:
        friend class Contexte;
        std::shared_ptr<Etat> etat_;
        std::function<void()> fonction_;
    };

private:
    struct Etat {
        std::mutex mu;  // guards all but `annule`'s reads
        std::condition_variable reveil;  // `attendre` sleeps here until `annule`
        std::condition_variable fini;    // a call of `enCours` has returned
        std::atomic<bool> annule{false};
        std::vector<Rappel*> rappels;    // not called yet
        Rappel* enCours = nullptr;       // being called by `annuleur`
        std::thread::id annuleur;
        std::unique_ptr<Rappel> lienParent;  // last: removed while the rest lives

        void annuler();
    };
    std::shared_ptr<Etat> etat_;
};

template <class Pret>
bool Contexte::attendreQue(std::unique_lock<std::mutex>& verrou, std::condition_variable& cv, Pret pret) const {
    if (pret() || annule()) return pret();
    {
        // The wake-up takes the lock, so the Rappel comes and goes without it.
        verrou.unlock();
        const Rappel reveil(*this, [&] {
            std::lock_guard l(*verrou.mutex());
            cv.notify_all();
        });
        verrou.lock();
        cv.wait(verrou, [&] { return pret() || annule(); });
        verrou.unlock();
    }
    verrou.lock();
    return pret();
}

}  // namespace kavri
