/*
 * Builds errors as handles on shared, immutable nodes. Each of these constructors allocates a new
 * node, whose address is the error's identity; copies share it, so `est` still recognises them.
 * The searches follow the chain of causes from the outermost error inwards.
 */
#include "commun/erreur.hpp"

namespace kavri {

Erreur::Erreur(std::string texte) : noeud_(std::make_shared<Noeud>(Noeud{std::move(texte), nullptr, std::nullopt})) {}

Erreur::Erreur(std::string texte, Erreur cause)
    : noeud_(std::make_shared<Noeud>(
          Noeud{std::move(texte), std::make_shared<const Erreur>(std::move(cause)), std::nullopt})) {}

Erreur::Erreur(std::string texte, CodeSysteme code)
    : noeud_(std::make_shared<Noeud>(Noeud{std::move(texte), nullptr, code})) {}

Erreur::Erreur(std::string texte, Erreur cause, CodeSysteme code)
    : noeud_(std::make_shared<Noeud>(Noeud{std::move(texte), std::make_shared<const Erreur>(std::move(cause)), code})) {}

bool Erreur::est(const Erreur& cible) const {
    // Compares node pointers, so two errors built separately from the same text do not match.
    for (const Erreur* e = this; e != nullptr; e = e->cause())
        if (e->noeud_ == cible.noeud_) return true;
    return false;
}

std::optional<CodeSysteme> Erreur::codeSysteme() const {
    for (const Erreur* e = this; e != nullptr; e = e->cause())
        if (e->noeud_->code) return e->noeud_->code;
    return std::nullopt;
}

}  // namespace kavri
