/*
 * Walks numbered root documents upward from a given root and records a link for each one met, then
 * lists what lies beside the chain. A failed read fails the whole call, whereas a bad document
 * only ends the walk as a last link carrying its reason. Each accepted root becomes the one the
 * next document is judged against, so the numbers must be taken in order.
 */
#include "publier/chaine_racines.hpp"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <set>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "publier/horloge.hpp"
#include "publier/nom_numerote.hpp"

namespace kavri::publier {

Resultat<Chaine> parcourirRacines(Stockage& arbre, const maj::Racine& initiale) {
    Chaine c;
    c.derniere = initiale;
    std::int64_t atteinte = initiale.Version;
    for (std::int64_t n = initiale.Version + 1;; ++n) {
        auto document = arbre.lire(maj::cheminRacine(n));
        if (!document) return echec(document.error());
        if (!*document) break;
        // Set before the document is judged, so a refused root still counts as reached: from root
        // 3, with 4 accepted and 5 refused, a stored 6 is listed outside the chain but 5 is not.
        atteinte = n;
        Maillon m;
        m.version = n;
        auto signatures = arbre.lire(maj::cheminRacine(n) + ".sig");
        if (!signatures) return echec(signatures.error());
        const std::string texteSignatures = signatures->value_or("");
        if (auto r = maj::decoderRacine(**document)) {
            // Counted before `c.derniere` advances, and for refused links too.
            m.parPrecedente = maj::signataires(**document, texteSignatures, c.derniere.ClesRacine);
            m.parElleMeme = maj::signataires(**document, texteSignatures, r->ClesRacine);
        }
        if (static_cast<std::int64_t>((*document)->size()) > maj::tailleMaxRacine) {
            m.refus = Erreur(fmt("document de %d octets : les launchers n'en lisent pas plus de %d", (*document)->size(),
                                 maj::tailleMaxRacine));
        } else if (!*signatures) {
            m.refus = Erreur(fmt("%s absent", maj::cheminRacine(n) + ".sig"));
        } else if (auto r = maj::verifierSuivante(c.derniere, **document, texteSignatures); !r) {
            m.refus = r.error();
        } else {
            // Copied here because the next line moves `*r` away.
            c.derniere = *r;
            m.acceptee = std::move(*r);
        }
        const bool refusee = m.refus.has_value();
        c.maillons.push_back(std::move(m));
        if (refusee) break;
    }
    auto liste = arbre.lister(dossierRacines);
    if (!liste) return echec(liste.error());
    const std::string debut = std::string(dossierRacines) + "/";
    for (const auto& o : *liste) {
        const std::string_view nom = o.nom;
        // Skips the signature files, whose names end in ".json.sig".
        if (!nom.starts_with(debut) || !nom.ends_with(".json")) continue;
        // A document the walk did not reach, or whose name is no version.
        if (auto v = numeroDuNom(nom, debut, ".json"); !v || *v > atteinte) c.horsChaine.push_back(o.nom);
    }
    std::ranges::sort(c.horsChaine);
    return c;
}

}  // namespace kavri::publier
