// libFuzzer target: root of trust documents and their signature files from
// arbitrary bytes. The input is split at its first NUL byte into a document
// and its signatures; decoding and the check as the next root of a built-in
// root return (a root or an error) without a crash, a hang or a sanitizer
// report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "maj/racine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
    const std::size_t nul = entree.find('\0');
    const std::string_view document = entree.substr(0, nul);
    const std::string_view signatures = nul == std::string_view::npos ? std::string_view() : entree.substr(nul + 1);
    (void)kavri::maj::decoderRacine(document);
    static const kavri::maj::Racine une = kavri::maj::racineIntegree(std::string(32, '\x01'), "j");
    (void)kavri::maj::verifierSuivante(une, document, signatures);
    return 0;
}
