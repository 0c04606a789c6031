#pragma once
// Environment variables, as UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace kavri::plateforme {

// The variable's value, or nullopt when it is not set.
std::optional<std::string> variableEnvironnement(std::string_view nom);

}  // namespace kavri::plateforme
