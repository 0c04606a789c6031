/*
 * Reads one environment variable; one that is set but empty gives an empty string, not nullopt.
 */
#include "plateforme/environnement.hpp"

#include <cstdlib>

namespace kavri::plateforme {

std::optional<std::string> variableEnvironnement(std::string_view nom) {
    // getenv needs a terminated string, which a string_view does not promise.
    const char* v = std::getenv(std::string(nom).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace kavri::plateforme
