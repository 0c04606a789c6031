/*
 * Answers free-space queries from an installed replacement function when there is one, otherwise
 * from the operating system.
 */
#include "plateforme/disque.hpp"

#include <mutex>
#include <utility>

namespace kavri::plateforme {

namespace {

std::mutex muRemplacant;  // guards `remplacant`
EspaceLibre remplacant;

}  // namespace

Resultat<std::int64_t> espaceLibre(const std::string& dossier) {
    EspaceLibre f;
    {
        // Copied under the lock but called outside it, so `f` may itself call
        // `remplacerEspaceLibre`.
        std::lock_guard verrou(muRemplacant);
        f = remplacant;
    }
    return f ? f(dossier) : espaceLibreSysteme(dossier);
}

void remplacerEspaceLibre(EspaceLibre nouveau) {
    std::lock_guard verrou(muRemplacant);
    remplacant = std::move(nouveau);
}

}  // namespace kavri::plateforme
