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
    if (r.version < 1) return echec(fmt("version %d invalide : entier positif attendu", r.version));
    if (r.jeu.empty()) return echec(std::string("jeu vide : la racine nomme le jeu de ses manifestes"));
    if (!r.expire.empty() && !lireDateIso(r.expire))
        return echec(fmt("expiration %q illisible : date UTC attendue (2028-01-04T00:00:00Z)", r.expire));
    for (const auto* cles : {&r.clesRacine, &r.clesManifeste})
        for (const auto& c : *cles)
            if (c.size() != 32) return echec(std::string("clé publique invalide : 32 octets attendus"));
    const std::set<std::string> distinctes(r.clesRacine.begin(), r.clesRacine.end());
    if (distinctes.empty()) return echec(std::string("aucune clé de racine : la racine suivante ne pourrait être signée"));
    if (r.seuil < 1 || r.seuil > static_cast<std::int64_t>(distinctes.size()))
        return echec(fmt("seuil %d invalide : entre 1 et le nombre de clés de racine distinctes (%d)", r.seuil,
                         distinctes.size()));
    if (r.clesManifeste.empty())
        return echec(std::string("aucune clé de manifeste : aucun manifeste ne serait accepté"));
    if (r.plancher && *r.plancher < 1) return echec(fmt("plancher %d invalide : entier positif attendu", *r.plancher));
    return {};
}

std::string ecrireRacine(const Racine& r) {
    EcrivainJson json;
    json.debutObjet();
    json.membre("type", "racine");
    json.membre("version", r.version);
    if (!r.expire.empty()) json.membre("expire", r.expire);
    json.membre("jeu", r.jeu);
    auto cles = [&](std::string_view nom, const std::vector<std::string>& liste) {
        json.cle(nom);
        json.debutTableau();
        for (const auto& c : liste) json.texte(hexMinuscule(c));
        json.finTableau();
    };
    cles("cles_racine", r.clesRacine);
    json.membre("seuil", r.seuil);
    cles("cles_manifeste", r.clesManifeste);
    if (r.plancher) json.membre("plancher", *r.plancher);
    json.finObjet();
    return json.prendre() + "\n";
}

std::string ligneSignature(std::string_view publique, std::string_view signature) {
    return hexMinuscule(publique) + " " + hexMinuscule(signature) + "\n";
}

}  // namespace kavri::publier
