#pragma once
// The controller's background work: one piece at a time, an update check or
// a game launch, on a thread that the runner owns, with its cancel function.
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "commun/contexte.hpp"

namespace kavri::app {

// The cancellation context of one piece of work. Its end cancels it, on
// every way out, so that the cancel function kept for it is harmless after.
struct FinTravail {
    explicit FinTravail(Contexte c = {}) : ctx(std::move(c)) {}
    FinTravail(const FinTravail&) = delete;
    FinTravail& operator=(const FinTravail&) = delete;
    ~FinTravail() { ctx.annuler(); }

    Contexte ctx;
};

class executeurTravail {
public:
    executeurTravail() = default;
    executeurTravail(const executeurTravail&) = delete;
    executeurTravail& operator=(const executeurTravail&) = delete;
    // Cancels the work in progress and waits for its end. The window road
    // never gets here: it ends the process at once, and the thread with it.
    ~executeurTravail();

    // Reserves the runner for a new piece of work: false while one runs.
    bool occuper();
    // Runs `travail` on the runner's thread, once reserved; the runner is
    // free again when it returns. Throws std::system_error when no thread
    // can start, the runner then free again.
    void executer(std::function<void(const Contexte&)> travail);
    // A piece of work run on the caller's thread: its context, whose cancel
    // function `annulerTravail` calls from now on.
    FinTravail commencer();
    // Cancels the work in progress, if any.
    void annulerTravail();

private:
    // A new context, whose cancel function `annulerTravail` calls from now on.
    Contexte nouveauContexte();

    std::mutex mu;  // guards `occupe` and `annuler`
    bool occupe = false;
    std::function<void()> annuler;  // the cancel function of the latest work
    std::thread fil;  // the latest work's; only `executer` and the destructor touch it
};

}  // namespace kavri::app
