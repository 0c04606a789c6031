#pragma once
// One pool of workers for work split into numbered tasks: the tasks start in
// increasing order, each worker taking the next one as it becomes free.
#include <cstddef>
#include <functional>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"

namespace kavri {

// One task: `numero` in [0, count); `travail` is the pool's context, to be
// observed by long tasks and passed to what they wait on.
using Tache = std::function<Statut(const Contexte& travail, std::size_t numero)>;

// Runs `tache` for every number in [0, `taches`) on `travailleurs` workers
// (no more than there are tasks; the calling thread is one of them, so the
// work gets done also where the system refuses threads). The workers observe
// a child context of `ctx`, cancelled when `ctx` is or when a task fails; no
// task starts after that. Returns the first error in time; otherwise the
// cancellation error when `ctx` was cancelled before every task had run.
// Every thread is joined before it returns.
Statut enParallele(const Contexte& ctx, std::size_t travailleurs, std::size_t taches, const Tache& tache);

}  // namespace kavri
