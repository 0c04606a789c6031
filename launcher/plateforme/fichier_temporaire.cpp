/*
 * Ties a file's deletion to an object's lifetime: the destructor deletes the path unless a
 * successful rename or `garder` has cleared `aSupprimer_`. `placer` adds a disk flush, then hands
 * over to `deplacer`, which closes before renaming. If the flush, close or rename fails, the flag
 * stays set and the file is still deleted.
 */
#include "plateforme/fichier_temporaire.hpp"

#include <utility>

namespace kavri::plateforme {

Resultat<FichierTemporaire> FichierTemporaire::creer(const std::string& dossier, std::string_view prefixe,
                                                     std::string_view suffixe) {
    auto f = Fichier::creerUnique(dossier, prefixe, suffixe);
    if (!f) return echec(f.error());
    std::string chemin = f->chemin();
    return FichierTemporaire(std::move(*f), std::move(chemin));
}

Resultat<FichierTemporaire> FichierTemporaire::ouvrir(const std::string& chemin, Fichier::Mode mode) {
    auto f = Fichier::ouvrir(chemin, mode);
    if (!f) return echec(f.error());
    return FichierTemporaire(std::move(*f), chemin);
}

FichierTemporaire FichierTemporaire::adopter(std::string chemin) {
    return FichierTemporaire(std::nullopt, std::move(chemin));
}

FichierTemporaire::FichierTemporaire(std::optional<Fichier> f, std::string chemin)
    : fichier_(std::move(f)), chemin_(std::move(chemin)) {}

// A moved-from optional still holds a value, hence `std::exchange`: the source must end with no
// file and nothing to delete.
FichierTemporaire::FichierTemporaire(FichierTemporaire&& autre) noexcept
    : fichier_(std::exchange(autre.fichier_, std::nullopt)),
      chemin_(std::move(autre.chemin_)),
      aSupprimer_(std::exchange(autre.aSupprimer_, false)) {}

FichierTemporaire::~FichierTemporaire() {
    fichier_.reset();  // closed before the deletion: Windows deletes no open file
    if (aSupprimer_) (void)supprimer(chemin_);
}

Statut FichierTemporaire::fermer() {
    if (!fichier_) return {};
    Statut s = fichier_->fermer();
    // Reset even when closing failed, so a second call returns success, not the earlier error.
    fichier_.reset();
    return s;
}

Statut FichierTemporaire::placer(const std::string& cible, const Renommage& renommage) {
    if (fichier_) {
        if (auto s = fichier_->synchroniser(); !s) return s;
    }
    return deplacer(cible, renommage);
}

Statut FichierTemporaire::deplacer(const std::string& cible, const Renommage& renommage) {
    if (auto s = fermer(); !s) return s;
    if (auto s = renommage(chemin_, cible); !s) return s;
    aSupprimer_ = false;
    return {};
}

Statut FichierTemporaire::garder() {
    // Cleared before closing, so the file stays on disk even if `fermer` returns an error.
    aSupprimer_ = false;
    return fermer();
}

}  // namespace kavri::plateforme
