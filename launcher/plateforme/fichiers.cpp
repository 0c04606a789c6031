// The parts of the file layer that are the same in both builds.
#include "plateforme/fichiers.hpp"

#include <algorithm>
#include <limits>

#include "commun/texte.hpp"

namespace kavri::plateforme {

bool existe(const std::string& chemin) { return infoFichier(chemin).has_value(); }

Resultat<std::string> lireFichier(const std::string& chemin, std::int64_t maximum) {
    maximum = std::clamp<std::int64_t>(maximum, 0, std::numeric_limits<std::int64_t>::max() - 1);
    auto f = Fichier::ouvrir(chemin, Fichier::Mode::lecture);
    if (!f) return echec(f.error());
    std::string contenu;
    if (auto t = f->taille(); t && *t > 0) contenu.reserve(static_cast<std::size_t>(std::min(*t, maximum)));
    // One byte beyond the cap tells a file that is too large, so no more than
    // maximum + 1 bytes are ever read, whatever the file's size.
    const std::int64_t limite = maximum + 1;
    char tampon[65536];
    while (static_cast<std::int64_t>(contenu.size()) < limite) {
        std::int64_t reste = limite - static_cast<std::int64_t>(contenu.size());
        std::size_t demande = static_cast<std::size_t>(std::min<std::int64_t>(reste, sizeof tampon));
        auto n = f->lire(tampon, demande);
        if (!n) return echec(n.error());
        if (*n == 0) break;
        contenu.append(tampon, *n);
    }
    if (static_cast<std::int64_t>(contenu.size()) > maximum)
        return echec(fmt("%s : fichier trop gros (plus de %d octets)", chemin, maximum));
    return contenu;
}

Statut ecrireFichier(const std::string& chemin, std::string_view donnees) {
    auto f = Fichier::ouvrir(chemin, Fichier::Mode::creerTronquer);
    if (!f) return echec(f.error());
    if (auto r = f->ecrire(donnees.data(), donnees.size()); !r) return r;
    return f->fermer();
}

}  // namespace kavri::plateforme
