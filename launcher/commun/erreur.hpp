#pragma once
// Error values: a text and, optionally, the error it wraps. An error is
// recognised by identity (the same value, through any depth of wrapping),
// never by its text. An error that comes from the operating system also keeps
// the system's own code, so that callers can decide on it (retry, report).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace kavri {

// The operating system's code of a failure: errno on posix, the value of
// GetLastError() on Windows.
struct CodeSysteme {
    std::uint32_t valeur = 0;
    friend bool operator==(CodeSysteme, CodeSysteme) = default;
};

class Erreur {
public:
    // A new error with its own identity (a sentinel when kept in a constant).
    explicit Erreur(std::string texte);
    // An error whose text is already complete and which wraps `cause`.
    Erreur(std::string texte, Erreur cause);
    // An error of the operating system, with its code.
    Erreur(std::string texte, CodeSysteme code);
    // The same, also wrapping `cause`.
    Erreur(std::string texte, Erreur cause, CodeSysteme code);

    const std::string& texte() const { return noeud_->texte; }
    // The wrapped error, or null.
    const Erreur* cause() const { return noeud_->cause.get(); }
    // True when this error or one it wraps (at any depth) is `cible`.
    bool est(const Erreur& cible) const;
    // The system's code of this error or, failing that, of the nearest error
    // it wraps that has one.
    std::optional<CodeSysteme> codeSysteme() const;

private:
    struct Noeud {
        std::string texte;
        std::shared_ptr<const Erreur> cause;
        std::optional<CodeSysteme> code;
    };
    std::shared_ptr<const Noeud> noeud_;
};

template <class T>
using Resultat = std::expected<T, Erreur>;
using Statut = std::expected<void, Erreur>;

inline std::unexpected<Erreur> echec(Erreur e) { return std::unexpected<Erreur>(std::move(e)); }
inline std::unexpected<Erreur> echec(std::string texte) { return std::unexpected<Erreur>(Erreur(std::move(texte))); }

}  // namespace kavri
