#pragma once
// A channel without a buffer: a value passes from a sender to a receiver only
// when both are there. `envoyer` returns once a receiver has taken the value,
// or gives up when its stop token is triggered first; `recevoir` waits for a
// value until the channel is closed.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace kavri {

template <class T>
class Rendezvous {
public:
    Rendezvous() = default;
    Rendezvous(const Rendezvous&) = delete;
    Rendezvous& operator=(const Rendezvous&) = delete;

    // True when a receiver took `valeur`; false when `arret` was triggered
    // or the channel closed before that (the value is then withdrawn).
    bool envoyer(T valeur, std::stop_token arret) {
        std::unique_lock verrou(mu_);
        if (!cvEmetteurs_.wait(verrou, arret, [this] { return !offre_ || ferme_; }) || ferme_) return false;
        offre_.emplace(std::move(valeur));
        const std::uint64_t numero = ++offerts_;
        cvRecepteurs_.notify_one();
        cvEmetteurs_.wait(verrou, arret, [this, numero] { return pris_ >= numero || ferme_; });
        if (pris_ >= numero) return true;  // also when taken just as the stop came
        offre_.reset();
        --offerts_;
        cvEmetteurs_.notify_all();
        return false;
    }

    // The next value; nothing once the channel is closed.
    std::optional<T> recevoir() {
        std::unique_lock verrou(mu_);
        cvRecepteurs_.wait(verrou, [this] { return offre_.has_value() || ferme_; });
        if (!offre_) return std::nullopt;
        std::optional<T> valeur = std::move(offre_);
        offre_.reset();
        ++pris_;
        // Senders wait on their own variable: one hand-over wakes no idle receiver.
        cvEmetteurs_.notify_all();
        return valeur;
    }

    // Wakes every receiver and sender; later calls find the channel closed.
    void fermer() {
        std::lock_guard verrou(mu_);
        ferme_ = true;
        cvRecepteurs_.notify_all();
        cvEmetteurs_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cvRecepteurs_;
    std::condition_variable_any cvEmetteurs_;  // waits with the sender's stop token
    std::optional<T> offre_;
    std::uint64_t offerts_ = 0;
    std::uint64_t pris_ = 0;
    bool ferme_ = false;
};

}  // namespace kavri
