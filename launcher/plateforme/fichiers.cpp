// The parts of the file layer that are the same in both builds.
#include "plateforme/fichiers.hpp"

#include <algorithm>
#include <limits>
#include <random>

#include "commun/texte.hpp"
#include "plateforme/fichiers_commun.hpp"

namespace kavri::plateforme {

const Erreur& ErrAbsent() {
    static const Erreur e("fichier ou dossier introuvable");
    return e;
}

bool estAbsent(const Erreur& e) { return e.est(ErrAbsent()); }

Erreur erreurFermee(const std::string& chemin) { return erreurf("%s : fichier fermé", chemin); }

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

Resultat<Fichier> creerNomUnique(const std::string& dossier, std::string_view prefixe, std::string_view suffixe,
                                 const CreationNom& creer) {
    // Seeded once per thread: opening the system's random source for every
    // name costs more than creating the file.
    thread_local std::mt19937_64 aleatoire = [] {
        std::random_device source;
        return std::mt19937_64((static_cast<std::uint64_t>(source()) << 32) ^ source());
    }();
    std::uniform_int_distribution<std::uint32_t> nombre;
    for (int essai = 0; essai < 10000; ++essai) {
        std::string nom(prefixe);
        nom += std::to_string(nombre(aleatoire));
        nom += suffixe;
        if (auto r = creer(nom)) return std::move(*r);
    }
    return echec(fmt("%s : aucun nom libre pour un fichier temporaire", dossier));
}

}  // namespace kavri::plateforme
