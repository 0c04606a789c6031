#pragma once
// The lock of an output tree, ".kavri-verrou" at its root: a publication
// and a garbage collection each hold it while they run, so that neither
// removes or reuses an object under the other. Its file is created
// exclusively and holds what took it and when; a process that was killed
// leaves it behind, and the message then says how to clear it.
#include <cstdint>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "publier/seau.hpp"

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

// The lock of a bucket, the object ".kavri-verrou" under its prefix: one
// publication or collection at a time per bucket. It is created with a
// conditional PUT ("If-None-Match: *"), so that of two runs at once exactly
// one gets it, then read back; it holds the work, the host, the version, the
// time and a token drawn for the run, and a run removes it only while it
// still holds its own token. A publication that fails keeps it, so that
// nothing collects under a bucket half sent; the same output tree, which
// keeps the token in ".kavri-verrou-seau", takes it back to finish the work.
struct TexteVerrouSeau {
    std::string travail, hote, depuis, jeton;
    std::int64_t version = 0;
};
std::string ecrireVerrouSeau(const TexteVerrouSeau& t);
// Missing lines stay empty: a lock written by an earlier tool holds only its first line.
TexteVerrouSeau lireVerrouSeau(std::string_view texte);

inline constexpr std::string_view nomJetonLocal = ".kavri-verrou-seau";

class VerrouSeau {
public:
    // Takes the lock of the bucket for `travail`. With `sortie` (the tree
    // being published, whose own lock the caller holds), a lock left by an
    // earlier run of that tree is taken back.
    static Resultat<VerrouSeau> prendre(Seau& seau, std::string_view travail, std::int64_t version,
                                        const std::string& sortie = {});
    VerrouSeau(VerrouSeau&&) = default;
    VerrouSeau& operator=(VerrouSeau&&) = delete;
    // Removes the lock if the bucket still holds this run's.
    Statut lever();

private:
    VerrouSeau(Seau& seau, std::string jeton, std::string jetonLocal)
        : seau_(&seau), jeton_(std::move(jeton)), jetonLocal_(std::move(jetonLocal)) {}
    Seau* seau_;
    std::string jeton_;
    std::string jetonLocal_;  // the tree's copy of the token, removed with the lock
};

}  // namespace kavri::publier
