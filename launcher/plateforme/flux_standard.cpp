#include "plateforme/flux_standard.hpp"

#include <algorithm>

#include "commun/adresse.hpp"
#include "commun/encodage.hpp"

namespace kavri::plateforme {

void ecrire(const FluxTexte& flux, std::string_view texte) {
    // Whatever the launcher prints goes through here: no credential of an address leaves.
    const std::string montre = sansIdentifiants(texte);
    if (!flux.console) {
        if (flux.ecrireOctets) flux.ecrireOctets(montre);
        return;
    }
    if (!flux.ecrireUtf16) return;
    const std::u16string utf16 = utf8VersUtf16(montre);
    std::u16string_view reste = utf16;
    while (!reste.empty()) {
        std::size_t n = std::min(reste.size(), pieceConsole);
        // A surrogate pair stays in one piece.
        if (n < reste.size() && reste[n - 1] >= 0xD800 && reste[n - 1] <= 0xDBFF) --n;
        flux.ecrireUtf16(reste.substr(0, n));
        reste.remove_prefix(n);
    }
}

void ecrireSortie(std::string_view texte) { ecrire(fluxSortie(), texte); }
void ecrireErreur(std::string_view texte) { ecrire(fluxErreur(), texte); }

}  // namespace kavri::plateforme
