#pragma once
// Names of a tree's listing that number their documents, as
// "manifestes/manifest-v<N>.json" and "racines/<N>.json".
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavri::publier {

// N of a name "<debut>N<fin>" (N a decimal integer, all of what lies
// between); nullopt for any other name.
std::optional<std::int64_t> numeroDuNom(std::string_view nom, std::string_view debut, std::string_view fin);

}  // namespace kavri::publier
