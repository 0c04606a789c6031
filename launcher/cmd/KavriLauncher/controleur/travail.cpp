#include "KavriLauncher/controleur/travail.hpp"

namespace kavri::app {

executeurTravail::~executeurTravail() {
    annulerTravail();
    if (fil.joinable()) fil.join();
}

bool executeurTravail::occuper() {
    std::lock_guard verrou(mu);
    if (occupe) return false;
    occupe = true;
    return true;
}

void executeurTravail::executer(std::function<void(const Contexte&)> travail) {
    // The previous work has freed the runner: its thread is ending, if not gone.
    if (fil.joinable()) fil.join();
    // The cancel function is kept before the thread starts: a cancellation
    // that comes at once reaches this work, not the one before.
    try {
        fil = std::thread([this, travail = std::move(travail), ctx = nouveauContexte()] {
            {
                const FinTravail fin(ctx);
                travail(fin.ctx);
            }
            std::lock_guard verrou(mu);
            occupe = false;
        });
    } catch (...) {
        std::lock_guard verrou(mu);
        occupe = false;
        throw;
    }
}

FinTravail executeurTravail::commencer() { return FinTravail(nouveauContexte()); }

Contexte executeurTravail::nouveauContexte() {
    Contexte ctx;
    std::lock_guard verrou(mu);
    annuler = [ctx] { ctx.annuler(); };
    return ctx;
}

void executeurTravail::annulerTravail() {
    std::lock_guard verrou(mu);
    if (annuler) annuler();
}

}  // namespace kavri::app
