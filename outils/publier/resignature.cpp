#include "publier/resignature.hpp"

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/manifeste.hpp"
#include "publier/cles.hpp"
#include "publier/horloge.hpp"
#include "publier/stockage_arbre.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

Resultat<BilanResignature> resigner(const OptionsResignature& o) {
    if (o.expireJours < 1 || o.expireJours > expireJoursMax)
        return echec(fmt("expiration dans %d jours : de 1 à %d attendu", o.expireJours, expireJoursMax));
    if (!o.canal.empty())
        if (auto s = maj::ControlerNomCanal(o.canal); !s) return echec(s.error());
    auto graine = lireClePriveeProtegee(o.cle);
    if (!graine) return echec(graine.error());
    auto publiee = estDans(o.cle, o.sortie);
    if (!publiee) return echec(publiee.error());
    if (*publiee) return echec(fmt("la clé privée %s est dans le dossier de sortie %s : elle serait publiée", o.cle, o.sortie));
    auto publique = clePublique(*graine);
    if (!publique) return echec(publique.error());
    auto verrou = VerrouArbre::prendre(o.sortie, "re-signature");
    if (!verrou) return echec(verrou.error());

    StockageArbre arbre(o.sortie);
    const std::string chemin = maj::cheminManifeste(o.canal);
    auto texte = arbre.lire(chemin);
    if (!texte) return echec(texte.error());
    if (!*texte) return echec(fmt("%s : aucun %s à signer de nouveau : publiez d'abord", o.sortie, chemin));
    auto m = maj::decoderManifeste(**texte);
    if (!m) return echec(erreurf("%s : %w", arbre.designation(chemin), m.error()));
    // Signed again, a manifest of another channel would move its players here.
    if (m->Canal != o.canal)
        return echec(fmt("%s est le manifeste du canal %s, pas du canal %s : il n'est pas signé de nouveau",
                         arbre.designation(chemin), maj::nomLisibleCanal(m->Canal), maj::nomLisibleCanal(o.canal)));
    // Written again from its record, a manifest must come out as it was: a
    // member this tool does not know would be lost from every player's copy.
    if (maj::ecrireManifeste(*m) != **texte)
        return echec(fmt("%s n'est pas tel que cet outil l'écrit (un membre qu'il ne connaît pas, une autre mise en "
                         "forme) : il ne peut le signer de nouveau sans le changer ; publiez avec un outil qui le "
                         "connaît",
                         arbre.designation(chemin)));
    m->Date = dateUtcMaintenant();
    m->Expire = dateExpiration(o.expireJours);
    if (auto s = ecrireManifesteSigne(o.sortie, *m, *graine, o.garderHistorique); !s) return echec(s.error());
    return BilanResignature{m->Version, m->Expire, texteClePublique(*publique)};
}

}  // namespace kavri::publier
