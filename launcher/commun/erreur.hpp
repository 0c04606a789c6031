#pragma once
// Error values: a text and, optionally, the error it wraps. An error is
// recognised by identity (the same value, through any depth of wrapping),
// never by its text.
#include <expected>
#include <memory>
#include <string>

namespace kavri {

class Erreur {
public:
    // A new error with its own identity (a sentinel when kept in a constant).
    explicit Erreur(std::string texte);
    // An error whose text is already complete and which wraps `cause`.
    Erreur(std::string texte, Erreur cause);

    const std::string& texte() const { return noeud_->texte; }
    // The wrapped error, or null.
    const Erreur* cause() const { return noeud_->cause.get(); }
    // True when this error or one it wraps (at any depth) is `cible`.
    bool est(const Erreur& cible) const;

private:
    struct Noeud {
        std::string texte;
        std::shared_ptr<const Erreur> cause;
    };
    std::shared_ptr<const Noeud> noeud_;
};

template <class T>
using Resultat = std::expected<T, Erreur>;
using Statut = std::expected<void, Erreur>;

inline std::unexpected<Erreur> echec(Erreur e) { return std::unexpected<Erreur>(std::move(e)); }
inline std::unexpected<Erreur> echec(std::string texte) { return std::unexpected<Erreur>(Erreur(std::move(texte))); }

}  // namespace kavri
