/*
 * Gives the manifest a tree already serves a new date, expiry and signature, its other members
 * unchanged. The options and the key are checked before the tree is locked; the manifest is then
 * read, restamped and written under that lock. The first error ends the run.
 */
#include "publier/resignature.hpp"

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/manifeste.hpp"
#include "publier/cles.hpp"
#include "publier/horloge.hpp"
#include "publier/stockage_arbre.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

// The public key is derived from the seed rather than read separately, so the two cannot disagree.
Resultat<CleResignature> lireCleResignature(const std::string& cle, const std::string& sortie) {
    auto graine = lireClePriveeProtegee(cle);
    if (!graine) return echec(graine.error());
    auto publiee = estDans(cle, sortie);
    if (!publiee) return echec(publiee.error());
    if (*publiee) return echec(fmt("la clé privée %s est dans le dossier de sortie %s : elle serait publiée", cle, sortie));
    auto publique = clePublique(*graine);
    if (!publique) return echec(publique.error());
    return CleResignature{std::move(*graine), std::move(*publique)};
}

// Takes no lock: a caller that writes the result back must already hold the tree's, or a
// publication finishing in between would be overwritten with the older record.
Resultat<maj::Manifeste> lireManifesteServi(const std::string& sortie, std::string_view canal) {
    StockageArbre arbre(sortie);
    const std::string chemin = maj::cheminManifeste(canal);
    auto texte = arbre.lire(chemin);
    if (!texte) return echec(texte.error());
    if (!*texte) return echec(fmt("%s : aucun %s à signer de nouveau : publiez d'abord", sortie, chemin));
    auto m = maj::decoderManifeste(**texte);
    if (!m) return echec(erreurf("%s : %w", arbre.designation(chemin), m.error()));
    // Signed again, a manifest of another channel would move its players here.
    if (m->Canal != canal)
        return echec(fmt("%s est le manifeste du canal %s, pas du canal %s : il n'est pas signé de nouveau",
                         arbre.designation(chemin), maj::nomLisibleCanal(m->Canal), maj::nomLisibleCanal(canal)));
    // Written again from its record, a manifest must come out as it was: a
    // member this tool does not know would be lost from every player's copy.
    if (maj::ecrireManifeste(*m) != **texte)
        return echec(fmt("%s n'est pas tel que cet outil l'écrit (un membre qu'il ne connaît pas, une autre mise en "
                         "forme) : il ne peut le signer de nouveau sans le changer ; publiez avec un outil qui le "
                         "connaît",
                         arbre.designation(chemin)));
    return m;
}

// Changes `m` in place, so the caller sees the new expiry. The version stays while the bytes
// change: without `historique`, the history does not receive the new text here, and a bucket
// collection refuses a served manifest that differs from its history copy.
Statut resignerManifeste(const std::string& sortie, maj::Manifeste& m, std::string_view graine,
                         std::int64_t expireJours, bool historique) {
    m.Date = dateUtcMaintenant();
    m.Expire = dateExpiration(expireJours);
    return ecrireManifesteSigne(sortie, m, graine, historique);
}

Resultat<BilanResignature> resigner(const OptionsResignature& o) {
    // Zero or a negative count would sign a manifest that has already expired.
    if (o.expireJours < 1 || o.expireJours > expireJoursMax)
        return echec(fmt("expiration dans %d jours : de 1 à %d attendu", o.expireJours, expireJoursMax));
    // An empty name is the default channel, which has no name to check.
    if (!o.canal.empty())
        if (auto s = maj::ControlerNomCanal(o.canal); !s) return echec(s.error());
    auto cle = lireCleResignature(o.cle, o.sortie);
    if (!cle) return echec(cle.error());
    // Kept in a local until the return, so that reading and writing happen under one lock.
    auto verrou = VerrouArbre::prendre(o.sortie, "re-signature");
    if (!verrou) return echec(verrou.error());

    auto m = lireManifesteServi(o.sortie, o.canal);
    if (!m) return echec(m.error());
    if (auto s = resignerManifeste(o.sortie, *m, cle->graine, o.expireJours, o.garderHistorique); !s)
        return echec(s.error());
    return BilanResignature{m->Version, m->Expire, texteClePublique(cle->publique)};
}

}  // namespace kavri::publier
