#pragma once
// A download rate limit shared by every transfer of the launcher: one budget
// of bytes per second, whatever the number of workers reading at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "plateforme/http.hpp"

namespace kavri::maj {

// A token bucket kept as the time at which the bytes already received are
// paid for (its "theoretical arrival time"): each reception pushes that time
// by its size divided by the rate, and whoever received bytes waits until it
// is no further ahead of now than the burst allowance. The long-run rate is
// the limit, any number of threads sharing it; an idle time lets at most the
// allowance through at once. Thread-safe.
class LimiteDebit {
public:
    using Horloge = std::function<std::chrono::steady_clock::time_point()>;

    // `octetsParSeconde` below 1 counts as 1. The allowance is a tenth of a
    // second of the budget: enough to keep reads flowing, too little to be
    // seen in the rate.
    explicit LimiteDebit(std::int64_t octetsParSeconde, Horloge horloge = [] {
        return std::chrono::steady_clock::now();
    });

    std::int64_t octetsParSeconde() const { return debit_; }

    // Counts `octets` just received; returns how long the receiver must now
    // wait (zero when within the budget).
    std::chrono::nanoseconds prelever(std::int64_t octets);

    // The largest read worth asking for at once: a twentieth of a second of
    // the budget, so that every connection is read often and evenly.
    std::size_t lectureMax() const;

private:
    const std::int64_t debit_;
    const std::chrono::nanoseconds tolerance_;
    const Horloge horloge_;
    std::mutex mu_;  // guards `paye_`
    std::chrono::steady_clock::time_point paye_{};  // when what was received is paid for
};

// `reponse`, of a request bound to `ctx`, whose body is read within
// `limite` as `limiterDebit` says. Null `limite`: `reponse` itself.
std::unique_ptr<plateforme::ReponseHttp> limiterReponse(std::unique_ptr<plateforme::ReponseHttp> reponse,
                                                        std::shared_ptr<LimiteDebit> limite, const Contexte& ctx);

// `http` whose response bodies are read within `limite`: each read asks for
// at most `lectureMax` bytes and, once they are there, waits as `prelever`
// says, through the request's context, so that a cancellation ends the wait
// at once. Null `limite`: `http` itself.
std::shared_ptr<plateforme::ClientHttp> limiterDebit(std::shared_ptr<plateforme::ClientHttp> http,
                                                    std::shared_ptr<LimiteDebit> limite);

}  // namespace kavri::maj
