#include "commun/erreur.hpp"

namespace kavri {

Erreur::Erreur(std::string texte) : noeud_(std::make_shared<Noeud>(Noeud{std::move(texte), nullptr})) {}

Erreur::Erreur(std::string texte, Erreur cause)
    : noeud_(std::make_shared<Noeud>(Noeud{std::move(texte), std::make_shared<const Erreur>(std::move(cause))})) {}

bool Erreur::est(const Erreur& cible) const {
    for (const Erreur* e = this; e != nullptr; e = e->cause())
        if (e->noeud_ == cible.noeud_) return true;
    return false;
}

}  // namespace kavri
