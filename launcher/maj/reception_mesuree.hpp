#pragma once
// A response body read under watch: the bytes that really came from the
// network, counted for the whole run, and the time spent waiting for them,
// which a body too slow to be worth waiting for must not exceed. Only the
// waits inside the platform's reads count: those of the download rate limit,
// which reads through this, do not.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "commun/erreur.hpp"
#include "plateforme/http.hpp"

namespace kavri::maj {

// The slowest body worth waiting for: below `octetsParSeconde` over a
// `fenetre` of waiting on the network, the read fails with `ErrTropLent`.
struct DebitMinimum {
    std::int64_t octetsParSeconde = 0;  // 0: no minimum
    std::chrono::milliseconds fenetre{0};
};

// A body came below the minimum rate (or stalled that long). Recognised by
// identity.
const Erreur& ErrTropLent();

// What the reads of one body told, once: at its end, at the first failed
// read, or when the response is dropped before either.
struct MesureReception {
    std::int64_t octets = 0;
    std::chrono::nanoseconds attente{0};  // spent inside the platform's reads
    std::optional<Erreur> erreur;         // the failed read's
};

// `reponse` whose reads add to `recus` and keep to `minimum`; `fin` gets the
// outcome.
std::unique_ptr<plateforme::ReponseHttp> mesurerReception(std::unique_ptr<plateforme::ReponseHttp> reponse,
                                                          DebitMinimum minimum,
                                                          std::shared_ptr<std::atomic<std::int64_t>> recus,
                                                          std::function<void(const MesureReception&)> fin);

}  // namespace kavri::maj
