/*
 * Shares numbered tasks among the calling thread and helper threads through an atomic counter. The
 * first failure is kept and cancels the child context, which stops the other workers before their
 * next task. The result is decided after the helpers are joined, from that error and the count of
 * successes.
 */
#include "commun/parallele.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kavri {

Statut enParallele(const Contexte& ctx, std::size_t travailleurs, std::size_t taches, const Tache& tache) {
    const Contexte travail = ctx.enfant();
    std::atomic<std::size_t> suivante{0};
    std::atomic<std::size_t> terminees{0};
    std::mutex mu;  // guards `premiere`
    std::optional<Erreur> premiere;

    auto travailleur = [&] {
        while (!travail.annule()) {
            // The counter may run past `taches`, once per worker; such numbers are dropped.
            const std::size_t numero = suivante.fetch_add(1, std::memory_order_relaxed);
            if (numero >= taches) return;
            if (auto s = tache(travail, numero); !s) {
                {
                    std::lock_guard verrou(mu);
                    if (!premiere) premiere = s.error();
                }
                travail.annuler();
                return;
            }
            terminees.fetch_add(1, std::memory_order_relaxed);
        }
    };

    {
        std::vector<std::jthread> aides;
        const std::size_t voulues = std::min(travailleurs, taches);
        try {
            // Starts at 1 because the calling thread is a worker too, even when `travailleurs` is
            // 0.
            for (std::size_t k = 1; k < voulues; ++k) aides.emplace_back(travailleur);
        } catch (const std::system_error&) {
            // fewer workers: those started share the tasks
        }
        travailleur();
    }  // every helper joined here

    if (premiere) return echec(*premiere);
    // Counts successes instead of asking `ctx`, so a cancellation that comes after the last task
    // still returns success.
    if (terminees.load() < taches) return echec(ctx.erreur());
    return {};
}

}  // namespace kavri
