// libFuzzer target: manifest decoding and validation of arbitrary bytes.
// Whatever the input, decoding returns (a record or an error) and a decoded
// record validates or not, without a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "maj/manifeste.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    std::string_view json(reinterpret_cast<const char*>(donnees), taille);
    auto m = kavri::maj::decoderManifeste(json);
    if (m) {
        auto s = m->Valider();
        (void)s;
        for (const auto& f : m->Fichiers) (void)kavri::maj::CheminSur(f.C);
    }
    return 0;
}
