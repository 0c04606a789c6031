/*
 * Keeps one process-wide pointer to the injector in force, which InjectionPannes sets and clears
 * and panneInjectee reads.
 */
#include "plateforme/pannes.hpp"

#include <atomic>

namespace kavri::plateforme {

namespace {

std::atomic<const Injecteur*> injecteurInstalle{nullptr};

}  // namespace

InjectionPannes::InjectionPannes(Injecteur injecteur) : injecteur_(std::move(injecteur)) {
    // Points to the member, since the parameter dies with the constructor; the release pairs with
    // the acquire in panneInjectee.
    injecteurInstalle.store(&injecteur_, std::memory_order_release);
}

InjectionPannes::~InjectionPannes() { injecteurInstalle.store(nullptr, std::memory_order_release); }

std::optional<Panne> panneInjectee(const AppelFichier& appel) {
    const Injecteur* injecteur = injecteurInstalle.load(std::memory_order_acquire);
    if (injecteur == nullptr) [[likely]]
        return std::nullopt;
    return (*injecteur)(appel);
}

}  // namespace kavri::plateforme
