/*
 * Carries out the operations of a store on a local folder, each name being joined to the root
 * path, the only state kept between calls. A write makes the folder that is to hold the name,
 * fills a temporary file there, and places it under its final name as the last step, so a failure
 * on the way leaves the former content in place.
 */
#include "publier/stockage_arbre.hpp"

#include "maj/manifeste.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/contenu.hpp"
#include "publier/parcours.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

namespace {

// Destroying the `VerrouArbre` is what releases it, so `lever` has no failure to report and may be
// called twice; a lock still held goes with the member.
class VerrouDeLArbre : public VerrouStockage {
public:
    explicit VerrouDeLArbre(VerrouArbre verrou) : verrou_(std::move(verrou)) {}
    Statut lever() override {
        verrou_.reset();
        return {};
    }

private:
    std::optional<VerrouArbre> verrou_;
};

// The folder that is to hold `nom`, created when missing.
Resultat<std::string> dossierDe(const std::string& racine, std::string_view nom) {
    // "fichiers/ab/abcd" needs "fichiers/ab" under the root; a name without "/" needs the root
    // alone.
    const std::size_t barre = nom.rfind('/');
    std::string dossier = barre == std::string_view::npos ? racine : joindre(racine, nom.substr(0, barre));
    if (auto s = plateforme::creerDossiers(dossier); !s) return echec(s.error());
    return dossier;
}

// Without a "/", `rfind` gives npos, and npos + 1 wraps to 0: the whole name is returned.
std::string_view base(std::string_view nom) { return nom.substr(nom.rfind('/') + 1); }

}  // namespace

Resultat<std::vector<ObjetStocke>> StockageArbre::lister(std::string_view dossier) {
    std::vector<ObjetStocke> objets;
    // A folder not there yet is an empty listing, not an error.
    if (!plateforme::existe(dossier.empty() ? racine_ : joindre(racine_, dossier))) return objets;
    auto p = parcourirArbre(racine_, std::string(dossier), [](std::string_view nom) { return !nom.starts_with('.'); });
    if (!p) return echec(p.error());
    for (auto& nom : p->fichiers) {
        auto info = plateforme::infoFichier(joindre(racine_, nom));
        if (!info) return echec(info.error());
        // Whole seconds, the fraction dropped: 1700000000900000000 ns gives 1700000000. `nom` is
        // moved only now, after its path was used.
        objets.push_back({std::move(nom), info->taille, info->mtimeNs / 1000000000, {}});
    }
    return objets;
}

Resultat<std::optional<std::string>> StockageArbre::lire(std::string_view nom) {
    const std::string chemin = joindre(racine_, nom);
    // Tested first so that absence is told apart from a failed read, which stays an error.
    if (!plateforme::existe(chemin)) return std::optional<std::string>();
    auto texte = plateforme::lireFichier(chemin, maj::tailleMaxManifeste);
    if (!texte) return echec(texte.error());
    return std::optional<std::string>(std::move(*texte));
}

Statut StockageArbre::deposerTexte(std::string_view nom, std::string_view contenu, const Depot&) {
    auto dossier = dossierDe(racine_, nom);
    if (!dossier) return echec(dossier.error());
    // Made in the destination folder, so that the final rename stays within one file system.
    auto t = temporairePour(*dossier, base(nom));
    if (!t) return echec(t.error());
    if (auto s = t->ecrire(contenu); !s) return s;
    return t->placer(joindre(racine_, nom));
}

Statut StockageArbre::deposerFichier(std::string_view nom, const std::string& fichier, const Depot&) {
    // Opened before anything is created: a missing source leaves no new folder behind.
    auto source = plateforme::Fichier::ouvrir(fichier, plateforme::Fichier::Mode::lecture);
    if (!source) return echec(source.error());
    auto dossier = dossierDe(racine_, nom);
    if (!dossier) return echec(dossier.error());
    auto t = temporairePour(*dossier, base(nom));
    if (!t) return echec(t.error());
    std::vector<char> tampon(tailleTampon);
    for (;;) {
        auto lu = source->lire(tampon.data(), tampon.size());
        if (!lu) return echec(lu.error());
        // Zero bytes read means the end; an empty source is stored as an empty file.
        if (*lu == 0) break;
        if (auto s = t->ecrire(std::string_view(tampon.data(), *lu)); !s) return s;
    }
    return t->placer(joindre(racine_, nom));
}

Statut StockageArbre::supprimer(std::string_view nom) {
    Statut s = plateforme::supprimer(joindre(racine_, nom));
    // Judged after the attempt, so a file that vanishes just before it counts as deleted too.
    if (!s && plateforme::estAbsent(s.error())) return {};
    return s;
}

// The version is not used here: the lock is taken on the whole tree, for `travail` only.
Resultat<std::unique_ptr<VerrouStockage>> StockageArbre::verrouiller(std::string_view travail, std::int64_t) {
    auto verrou = VerrouArbre::prendre(racine_, travail);
    if (!verrou) return echec(verrou.error());
    return std::make_unique<VerrouDeLArbre>(std::move(*verrou));
}

std::string StockageArbre::designation(std::string_view nom) const { return joindre(racine_, nom); }

}  // namespace kavri::publier
