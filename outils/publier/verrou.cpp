/*
 * Holds a lock as long as its object lives: `prendre` creates the file exclusively, and the
 * destructor deletes it. The file's existence is the lock; its text only informs.
 */
#include "publier/verrou.hpp"

#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/contenu.hpp"
#include "publier/horloge.hpp"

namespace kavri::publier {

std::string texteVerrou(std::string_view travail) { return std::string(travail) + " depuis " + dateUtcMaintenant() + "\n"; }

Resultat<VerrouArbre> VerrouArbre::prendre(const std::string& sortie, std::string_view travail) {
    if (auto s = plateforme::creerDossiers(sortie); !s) return echec(s.error());
    std::string chemin = joindre(sortie, nomVerrou);
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::creerExclusif);
    if (!f) {
        // Creation can fail for other reasons, such as missing rights; only an existing file is
        // reported as a lock held.
        if (!plateforme::existe(chemin)) return echec(erreurf("verrou %s : %w", chemin, f.error()));
        auto tenu = plateforme::lireFichier(chemin, 4096);
        return echec(fmt("%s est verrouillé (%s) : une publication ou un ramassage y travaille ; "
                         "si aucun ne tourne plus, supprimez %s",
                         sortie, tenu ? std::string(rogner(*tenu)) : std::string("?"), chemin));
    }
    // Owned before the text is written, so a failed write removes the file on return.
    VerrouArbre verrou(chemin);
    const std::string texte = texteVerrou(travail);
    if (auto s = f->ecrire(texte.data(), texte.size()); !s) return echec(s.error());
    if (auto s = f->fermer(); !s) return echec(s.error());
    return verrou;
}

// Clearing the source leaves one owner, so the file is deleted once.
VerrouArbre::VerrouArbre(VerrouArbre&& autre) noexcept : chemin_(std::move(autre.chemin_)) { autre.chemin_.clear(); }

VerrouArbre::~VerrouArbre() {
    if (!chemin_.empty()) (void)plateforme::supprimer(chemin_);
}

}  // namespace kavri::publier
