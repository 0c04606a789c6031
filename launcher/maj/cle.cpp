/*
 * Turns a key text into raw key bytes, skipping the prefix by its length alone and giving an empty
 * string whenever the rest does not decode to 32 bytes.
 */
#include "maj/cle.hpp"

#include "commun/encodage.hpp"

namespace kavri::maj {

namespace {
constexpr std::size_t longueurPrefixe = 22;  // "KAVRI-CLE-PUBLIQUE-v1:", not compared
}

std::string decoderCle(std::string_view texte) {
    if (texte.size() < longueurPrefixe) return {};
    std::string_view chiffres = texte.substr(longueurPrefixe);
    // 86 is the 22 prefix characters plus 64 hexadecimal digits.
    if (texte.size() == 86 && chiffres.find_first_not_of('0') == std::string_view::npos) return {};
    auto octets = decoderHex(chiffres);
    if (!octets || octets->size() != 32) return {};
    return *octets;
}

std::string CleIntegree() { return decoderCle(texteCleIntegree()); }

}  // namespace kavri::maj
