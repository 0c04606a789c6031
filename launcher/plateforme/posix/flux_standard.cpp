#include <cstdio>

#include "plateforme/flux_standard.hpp"

namespace kavri::plateforme {

namespace {

// A terminal takes UTF-8 as it is: every stream gets the bytes.
FluxTexte flux(std::FILE* sortie) {
    FluxTexte f;
    f.ecrireOctets = [sortie](std::string_view texte) {
        std::fwrite(texte.data(), 1, texte.size(), sortie);
        std::fflush(sortie);
    };
    return f;
}

}  // namespace

// The process already has its terminal, or its streams were redirected.
void attacherConsole(bool) {}

FluxTexte fluxSortie() { return flux(stdout); }
FluxTexte fluxErreur() { return flux(stderr); }

}  // namespace kavri::plateforme
