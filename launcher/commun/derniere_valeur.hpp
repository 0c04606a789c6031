#pragma once
// The latest of the values that several threads report, handed on to one
// consumer at most once per pause. A value reported while another is on its
// way to the consumer, or within the pause after the last one handed on,
// waits, and a newer one replaces it. A consumer with a timer ends each pause
// itself (`finPause`) and so gets the last value of a burst; one without a
// timer takes the waiting value before a value it must not hold back
// (`retenue`). The clock is given, so that a test moves time itself.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kavri {

template <class T>
class DerniereValeur {
public:
    using Horloge = std::function<std::chrono::steady_clock::time_point()>;

    DerniereValeur(std::chrono::milliseconds pause, Horloge horloge)
        : pause_(pause), maintenant_(std::move(horloge)) {}

    // Keeps `v` as the latest value. True: the consumer hands it on now,
    // through `prendre`; false: it waits.
    bool deposer(T v) {
        std::lock_guard verrou(mu_);
        valeur_ = std::move(v);
        attente_ = true;
        if (enRoute_) {
            nouvelle_ = true;
            return false;
        }
        if (dernier_ && maintenant_() - *dernier_ < pause_) return false;
        enRoute_ = true;
        return true;
    }

    // The latest value, handed on now: a pause starts.
    T prendre() {
        std::lock_guard verrou(mu_);
        attente_ = enRoute_ = nouvelle_ = false;
        dernier_ = maintenant_();
        return valeur_;
    }

    // The value on its way could not reach the consumer. True: a newer one
    // came meanwhile, and the consumer tries again; false: no pause holds
    // the next value, which is handed on at once.
    bool renoncer() {
        std::lock_guard verrou(mu_);
        if (std::exchange(nouvelle_, false)) return true;
        enRoute_ = false;
        dernier_.reset();
        return false;
    }

    // The end of the pause, told by the consumer. True: a value waits and
    // is on its way (`prendre`); false: the next one is handed on at once.
    bool finPause() {
        std::lock_guard verrou(mu_);
        if (attente_) {
            enRoute_ = true;
            return true;
        }
        dernier_.reset();
        return false;
    }

    // The waiting value, taken; none when nothing waits.
    std::optional<T> retenue() {
        std::lock_guard verrou(mu_);
        if (!std::exchange(attente_, false)) return std::nullopt;
        return valeur_;
    }

    // The latest value, handed on or not.
    T courante() {
        std::lock_guard verrou(mu_);
        return valeur_;
    }

private:
    std::mutex mu_;
    T valeur_{};
    bool attente_ = false;   // `valeur_` has not been handed on
    bool enRoute_ = false;   // the consumer was told to take a value
    bool nouvelle_ = false;  // a value came while one was on its way
    std::optional<std::chrono::steady_clock::time_point> dernier_;  // the last hand-on, within a pause
    const std::chrono::milliseconds pause_;
    const Horloge maintenant_;
};

}  // namespace kavri
