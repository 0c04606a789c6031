#pragma once
// The lock of an output tree, ".kavri-verrou" at its root: a publication
// and a garbage collection each hold it while they run, so that neither
// removes or reuses an object under the other. Its file is created
// exclusively and holds what took it and when; a process that was killed
// leaves it behind, and the message then says how to clear it.
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::publier {

inline constexpr std::string_view nomVerrou = ".kavri-verrou";

class VerrouArbre {
public:
    // Takes the lock of `sortie` (created when missing) for `travail`.
    static Resultat<VerrouArbre> prendre(const std::string& sortie, std::string_view travail);
    VerrouArbre(VerrouArbre&& autre) noexcept;
    VerrouArbre& operator=(VerrouArbre&&) = delete;
    ~VerrouArbre();

private:
    explicit VerrouArbre(std::string chemin) : chemin_(std::move(chemin)) {}
    std::string chemin_;  // empty once moved from
};

// The text a lock holds: what took it and when.
std::string texteVerrou(std::string_view travail);

}  // namespace kavri::publier
