#pragma once
// Waiting for what a test needs to have happened, never for a fixed time:
// a one-time event that one thread signals and another awaits, and a
// condition polled until it holds; both within a bound, so that a fault
// fails the test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kavri::test {

inline constexpr std::chrono::seconds attenteMaximale{30};

class Evenement {
public:
    void signaler() {
        std::lock_guard v(mu_);
        arrive_ = true;
        cv_.notify_all();
    }
    // Whether it was signalled within `limite`.
    bool attendre(std::chrono::milliseconds limite = attenteMaximale) {
        std::unique_lock v(mu_);
        return cv_.wait_for(v, limite, [this] { return arrive_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool arrive_ = false;
};

// Whether `condition` held within `limite`, asked every few milliseconds.
template <class Condition>
bool attendreQue(Condition condition, std::chrono::milliseconds limite = attenteMaximale) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace kavri::test
