#pragma once
// The parts of the HTTP clients that are the same in both builds: header
// lines and the proxy settings of the environment.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri::plateforme {

// The value of the first header named `nom`, in any case; empty when none is.
std::string valeurEntete(const std::vector<std::pair<std::string, std::string>>& entetes, std::string_view nom);

// The first non-empty value among the variables, upper-case form first.
std::string variableProxy(const char* majuscules, const char* minuscules);

}  // namespace kavri::plateforme
