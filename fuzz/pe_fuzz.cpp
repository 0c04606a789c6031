// libFuzzer target: the PE import reader on arbitrary bytes, in memory and
// through a reader that hands out one byte at a time at most, as a file may:
// both give the same value or an error, without a crash, a hang or a
// sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "maj/pe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const std::string_view image(reinterpret_cast<const char*>(donnees), taille);
    auto entier = kavri::maj::LireImportsPE(image);
    const kavri::maj::LecturePE parOctet = [image](std::int64_t position, char* tampon,
                                                   std::size_t n) -> kavri::Resultat<std::size_t> {
        if (position < 0 || static_cast<std::size_t>(position) >= image.size() || n == 0) return std::size_t{0};
        *tampon = image[static_cast<std::size_t>(position)];
        return std::size_t{1};
    };
    auto morceaux = kavri::maj::LireImportsPE(static_cast<std::int64_t>(taille), parOctet);
    if (entier.has_value() != morceaux.has_value()) std::abort();
    if (entier && (entier->Machine != morceaux->Machine || entier->Dll != morceaux->Dll ||
                   entier->Ignores.size() != morceaux->Ignores.size()))
        std::abort();
    return 0;
}
