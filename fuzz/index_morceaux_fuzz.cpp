// libFuzzer target: the chunk index reader on arbitrary bytes: the header
// and upper level, then, when they read, each group's lower part from the
// bytes that follow at its offset. Never a crash, a hang, an allocation
// beyond the bytes given or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "maj/morceaux/index_morceaux.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
    auto haut = kavri::maj::lireHautIndex(octets);
    if (!haut) return 0;
    for (std::size_t g = 0; g < haut->Groupes.size(); ++g) {
        const auto debut = static_cast<std::uint64_t>(kavri::maj::positionPartie(*haut, g));
        const auto fin = static_cast<std::uint64_t>(kavri::maj::positionPartie(*haut, g + 1));
        if (fin > octets.size()) break;
        (void)kavri::maj::lirePartie(octets.substr(debut, fin - debut), haut->Groupes[g]);
    }
    return 0;
}
