#pragma once
// Reproducible pseudo-random contents for tests.
#include <cstddef>
#include <random>
#include <string>

namespace essai {

// `taille` bytes, the same ones for the same `graine`.
inline std::string aleatoire(std::size_t taille, unsigned graine) {
    std::mt19937 g(graine);
    std::string s(taille, '\0');
    for (auto& c : s) c = static_cast<char>(g());
    return s;
}

}  // namespace essai
