/*
 * Builds the two texts of a root publication as plain strings, touching no file: the document to
 * sign, and one line for each signature over it.
 */
#include "publier/racine_ecriture.hpp"

#include "commun/encodage.hpp"
#include "commun/json_ecriture.hpp"
#include "commun/texte.hpp"
#include "publier/horloge.hpp"

namespace kavri::publier {

// Signatures cover these exact bytes, so member order, leaving out unset members and the final
// line feed all count: changing one invalidates signatures made earlier.
std::string ecrireRacine(const maj::Racine& r) {
    EcrivainJson json;
    json.debutObjet();
    json.membre("type", "racine");
    json.membre("version", r.Version);
    if (r.Expire) json.membre("expire", dateUtc(*r.Expire));
    json.membre("jeu", r.Jeu);
    auto cles = [&](std::string_view nom, const std::vector<std::string>& liste) {
        json.cle(nom);
        json.debutTableau();
        for (const auto& c : liste) json.texte(hexMinuscule(c));
        json.finTableau();
    };
    cles("cles_racine", r.ClesRacine);
    json.membre("seuil", r.Seuil);
    cles("cles_manifeste", r.ClesManifeste);
    if (r.Plancher) json.membre("plancher", *r.Plancher);
    json.finObjet();
    return json.prendre() + "\n";
}

// Takes raw bytes, not hex: each byte becomes two digits.
std::string ligneSignature(std::string_view publique, std::string_view signature) {
    return hexMinuscule(publique) + " " + hexMinuscule(signature) + "\n";
}

}  // namespace kavri::publier
