#include "publier/racine_ecriture.hpp"

#include <set>

#include "commun/encodage.hpp"
#include "commun/json_ecriture.hpp"
#include "commun/texte.hpp"
#include "publier/horloge.hpp"

namespace kavri::publier {

std::string nomRacine(std::int64_t version) { return fmt("%s/%d.json", dossierRacines, version); }

std::string nomSignaturesRacine(std::int64_t version) { return nomRacine(version) + ".sig"; }

Statut validerRacine(const Racine& r) {
    if (r.Version < 1) return echec(fmt("version %d invalide : entier positif attendu", r.Version));
    if (r.Jeu.empty()) return echec(std::string("jeu vide : la racine nomme le jeu de ses manifestes"));
    for (const auto* cles : {&r.ClesRacine, &r.ClesManifeste})
        for (const auto& c : *cles)
            if (c.size() != 32) return echec(std::string("clé publique invalide : 32 octets attendus"));
    const std::set<std::string> distinctes(r.ClesRacine.begin(), r.ClesRacine.end());
    if (distinctes.empty()) return echec(std::string("aucune clé de racine : la racine suivante ne pourrait être signée"));
    if (r.Seuil < 1 || r.Seuil > static_cast<std::int64_t>(distinctes.size()))
        return echec(fmt("seuil %d invalide : entre 1 et le nombre de clés de racine distinctes (%d)", r.Seuil,
                         distinctes.size()));
    if (r.ClesManifeste.empty())
        return echec(std::string("aucune clé de manifeste : aucun manifeste ne serait accepté"));
    if (r.Plancher && *r.Plancher < 1) return echec(fmt("plancher %d invalide : entier positif attendu", *r.Plancher));
    return {};
}

std::string ecrireRacine(const Racine& r) {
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

std::string ligneSignature(std::string_view publique, std::string_view signature) {
    return hexMinuscule(publique) + " " + hexMinuscule(signature) + "\n";
}

}  // namespace kavri::publier
