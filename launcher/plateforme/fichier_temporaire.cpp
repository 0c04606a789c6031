#include "plateforme/fichier_temporaire.hpp"

#include <utility>

namespace kavri::plateforme {

Resultat<FichierTemporaire> FichierTemporaire::creer(const std::string& dossier, std::string_view prefixe,
                                                     std::string_view suffixe) {
    auto f = Fichier::creerUnique(dossier, prefixe, suffixe);
    if (!f) return echec(f.error());
    return FichierTemporaire(std::move(*f));
}

Resultat<FichierTemporaire> FichierTemporaire::ouvrir(const std::string& chemin, Fichier::Mode mode) {
    auto f = Fichier::ouvrir(chemin, mode);
    if (!f) return echec(f.error());
    return FichierTemporaire(std::move(*f));
}

FichierTemporaire::FichierTemporaire(Fichier f) : fichier_(std::move(f)), chemin_(fichier_.chemin()) {}

FichierTemporaire::FichierTemporaire(FichierTemporaire&& autre) noexcept
    : fichier_(std::move(autre.fichier_)),
      chemin_(std::move(autre.chemin_)),
      ouvert_(std::exchange(autre.ouvert_, false)),
      aSupprimer_(std::exchange(autre.aSupprimer_, false)) {}

FichierTemporaire::~FichierTemporaire() {
    if (ouvert_) (void)fichier_.fermer();  // before the deletion: Windows deletes no open file
    if (aSupprimer_) (void)supprimer(chemin_);
}

Statut FichierTemporaire::fermer() {
    if (!ouvert_) return {};
    ouvert_ = false;
    return fichier_.fermer();
}

Statut FichierTemporaire::placer(const std::string& cible) {
    if (ouvert_) {
        if (auto s = fichier_.synchroniser(); !s) return s;
    }
    return deplacer(cible, renommer);
}

Statut FichierTemporaire::deplacer(const std::string& cible, const Renommage& renommage) {
    if (auto s = fermer(); !s) return s;
    if (auto s = renommage(chemin_, cible); !s) return s;
    aSupprimer_ = false;
    return {};
}

Statut FichierTemporaire::garder() {
    aSupprimer_ = false;
    return fermer();
}

}  // namespace kavri::plateforme
