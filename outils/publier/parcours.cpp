/*
 * Lists a tree depth first by recursion: parcourirArbre owns the result, and parcourir adds to it
 * folder by folder. The first folder that cannot be listed ends the walk with its error.
 */
#include "publier/parcours.hpp"

#include "plateforme/fichiers.hpp"
#include "publier/contenu.hpp"

namespace kavri::publier {

namespace {

Statut parcourir(const std::string& racine, const std::string& relatif,
                 const std::function<bool(std::string_view)>& retenu, Parcours& p) {
    auto liste = plateforme::listerDossier(relatif.empty() ? racine : joindre(racine, relatif));
    if (!liste) return echec(liste.error());
    // Judged on the unfiltered listing: a folder whose entries are all refused by `retenu` is not
    // counted as empty.
    if (liste->empty() && !relatif.empty()) p.vides.push_back(relatif);
    for (const auto& e : *liste) {
        if (retenu && !retenu(e.nom)) continue;
        std::string chemin = relatif.empty() ? e.nom : relatif + "/" + e.nom;
        if (!e.dossier) {
            // `chemin` is moved only in this branch; the recursion below still needs it.
            p.fichiers.push_back(std::move(chemin));
        } else if (auto s = parcourir(racine, chemin, retenu, p); !s) {
            return s;
        }
    }
    return {};
}

}  // namespace

Resultat<Parcours> parcourirArbre(const std::string& racine, const std::string& relatif,
                                  const std::function<bool(std::string_view)>& retenu) {
    Parcours p;
    if (auto s = parcourir(racine, relatif, retenu, p); !s) return echec(s.error());
    return p;
}

}  // namespace kavri::publier
