#pragma once
// The output tree as a store: the folder `racine`, its files by their
// "/"-separated names. Its listing leaves hidden names out (another run's
// temporaries, the lock); a write goes under a temporary name and is
// renamed into place; its lock is the file ".kavri-verrou" (see VerrouArbre).
#include <string>

#include "publier/stockage.hpp"

namespace kavri::publier {

class StockageArbre : public Stockage {
public:
    explicit StockageArbre(std::string racine) : racine_(std::move(racine)) {}

    Resultat<std::vector<ObjetStocke>> lister(std::string_view dossier = {}) override;
    Resultat<std::optional<std::string>> lire(std::string_view nom) override;
    Statut deposerTexte(std::string_view nom, std::string_view contenu, const Depot& depot) override;
    Statut deposerFichier(std::string_view nom, const std::string& fichier, const Depot& depot) override;
    Statut supprimer(std::string_view nom) override;
    Resultat<std::unique_ptr<VerrouStockage>> verrouiller(std::string_view travail, std::int64_t version) override;
    std::string designation(std::string_view nom) const override;

private:
    std::string racine_;
};

}  // namespace kavri::publier
