/*
 * Strips a fixed prefix and suffix from a name, then parses the remainder strictly as a 64-bit
 * number.
 */
#include "publier/nom_numerote.hpp"

#include <charconv>

namespace kavri::publier {

std::optional<std::int64_t> numeroDuNom(std::string_view nom, std::string_view debut, std::string_view fin) {
    // The size test stops prefix and suffix from overlapping, which would make the length below
    // wrap around.
    if (nom.size() < debut.size() + fin.size() || !nom.starts_with(debut) || !nom.ends_with(fin)) return std::nullopt;
    nom = nom.substr(debut.size(), nom.size() - debut.size() - fin.size());
    std::int64_t n = 0;
    auto [bout, ec] = std::from_chars(nom.data(), nom.data() + nom.size(), n);
    // Empty or overflowing digits set ec; "12a" stops early at 'a'. "-5" and "007" pass.
    if (ec != std::errc() || bout != nom.data() + nom.size()) return std::nullopt;
    return n;
}

}  // namespace kavri::publier
