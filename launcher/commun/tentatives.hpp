#pragma once
// Attempts of one piece of work: the first at once, then one more after each
// of the given pauses, until one succeeds. The pauses end at once when the
// context is cancelled; a caller may wait its own way (tests count the pauses
// instead of sleeping).
#include <chrono>
#include <functional>
#include <span>
#include <type_traits>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"

namespace kavri {

// Tells whether a failed attempt's error is worth another attempt.
using Reessayable = std::function<bool(const Erreur&)>;

// Waits one pause between attempts; returns the cancellation error when the
// wait ends early.
using Pause = std::function<Statut(const Contexte&, std::chrono::milliseconds)>;

// Calls `tentative(n)` for n = 1, 2, … (a function returning a Resultat or a
// Statut), at most `pauses.size() + 1` times, waiting `pauses[n - 1]` before
// attempt n + 1. Returns the first success; the error of an attempt that
// `reessayable` refuses (every error is retried when it is empty); the
// cancellation error when `ctx` is cancelled after a retried failure or
// during a pause; otherwise the last attempt's error. The pauses are waited
// through `pause`, `ctx.attendre` when it is empty.
template <class F>
auto avecTentatives(const Contexte& ctx, std::span<const std::chrono::milliseconds> pauses, F&& tentative,
                    const Reessayable& reessayable = {}, const Pause& pause = {}) -> std::invoke_result_t<F&, int> {
    for (std::size_t n = 0;; ++n) {
        auto resultat = tentative(static_cast<int>(n + 1));
        if (resultat) return resultat;
        if (reessayable && !reessayable(resultat.error())) return resultat;
        if (ctx.annule()) return echec(ctx.erreur());
        if (n == pauses.size()) return resultat;
        if (auto s = pause ? pause(ctx, pauses[n]) : ctx.attendre(pauses[n]); !s) return echec(s.error());
    }
}

}  // namespace kavri
