#pragma once
// A file written under a temporary name and put under its final name only
// once it is complete; dropped before that, it is closed and deleted, so no
// way out of the writer leaves a half-written file behind.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::plateforme {

class FichierTemporaire {
public:
    // How a finished file is moved under its final name.
    using Renommage = std::function<Statut(const std::string& source, const std::string& cible)>;

    // A new file with a unique name in `dossier`: `prefixe`, a random part, `suffixe`.
    static Resultat<FichierTemporaire> creer(const std::string& dossier, std::string_view prefixe,
                                             std::string_view suffixe);
    // The file at `chemin`, created, truncated (creerTronquer) or continued
    // (ajout, to go on with what an earlier attempt left).
    static Resultat<FichierTemporaire> ouvrir(const std::string& chemin, Fichier::Mode mode);
    // Takes charge of the finished, closed file at `chemin`.
    static FichierTemporaire adopter(std::string chemin);

    FichierTemporaire(FichierTemporaire&& autre) noexcept;
    FichierTemporaire& operator=(FichierTemporaire&&) = delete;
    ~FichierTemporaire();

    const std::string& chemin() const { return chemin_; }
    // The open file; only before `fermer` and never for an adopted one.
    Fichier& fichier() { return *fichier_; }
    Statut ecrire(std::string_view donnees) { return fichier_->ecrire(donnees.data(), donnees.size()); }

    // Closes the file, which stays under its temporary name and is still
    // deleted when dropped; the error a buffered write gives at close is
    // returned.
    Statut fermer();
    // Flushes to the disk (when still open), closes and renames onto `cible`
    // with `renommage`, so that a crash cannot leave an empty or partial file
    // under the final name.
    Statut placer(const std::string& cible, const Renommage& renommage = renommer);
    // Closes (if still open) and renames onto `cible` with `renommage`,
    // without a flush: for files that the next verification checks anyway.
    Statut deplacer(const std::string& cible, const Renommage& renommage);
    // Closes and leaves the file where it is, for a later run to go on with.
    Statut garder();

private:
    FichierTemporaire(std::optional<Fichier> fichier, std::string chemin);
    std::optional<Fichier> fichier_;  // empty once closed
    std::string chemin_;
    bool aSupprimer_ = true;
};

}  // namespace kavri::plateforme
