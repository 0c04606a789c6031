#include "publier/historique.hpp"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>

#include "commun/texte.hpp"
#include "maj/manifeste.hpp"
#include "publier/stockage_arbre.hpp"

namespace kavri::publier {

namespace {

// Gathers the string values of the keys "h" and "chemin", wherever they are,
// so that a new kind of object named in a manifest is kept without change here.
struct Collecteur : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Collecteur> {
    References& r;
    std::string cle;
    explicit Collecteur(References& references) : r(references) {}
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        cle.assign(s, n);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (cle == "h") r.hashes.emplace(s, n);
        if (cle == "chemin") r.chemins.emplace(s, n);
        cle.clear();
        return true;
    }
    bool Default() {
        cle.clear();
        return true;
    }
};

}  // namespace

std::string nomHistorique(std::int64_t version) { return fmt("%s/manifest-v%d.json", dossierHistorique, version); }

Statut garderManifeste(const std::string& sortie, std::int64_t version, std::string_view manifeste) {
    return StockageArbre(sortie).deposerTexte(nomHistorique(version), manifeste, {});
}

Statut ajouterReferences(std::string_view manifeste, References& r) {
    Collecteur c(r);
    rapidjson::Reader lecteur;
    rapidjson::MemoryStream flux(manifeste.data(), manifeste.size());
    if (!lecteur.Parse(flux, c)) return echec(std::string("manifeste illisible"));
    return {};
}

Statut ajouterReferencesDesigne(std::string_view servi, Stockage& stockage, References& r) {
    auto m = maj::decoderManifeste(servi);
    if (!m || !m->Deploiement) return {};
    const std::string nom = maj::cheminManifesteDesigne(m->Deploiement->H);
    auto designe = stockage.lire(nom);
    if (!designe) return echec(designe.error());
    // Absent, its objects may not be removed all the same: a publication
    // sends it before the served manifest that names it.
    if (!*designe)
        return echec(fmt("%s est absent alors que le manifeste servi le nomme : rien ne dit quels objets de la "
                         "version %d servent",
                         stockage.designation(nom), m->Deploiement->Version));
    if (auto s = ajouterReferences(**designe, r); !s) return echec(erreurf("%s : %w", stockage.designation(nom), s.error()));
    return {};
}

Resultat<std::vector<std::int64_t>> versionsHistorique(const std::string& sortie) {
    StockageArbre arbre(sortie);
    std::vector<std::int64_t> versions;
    auto liste = arbre.lister(dossierHistorique);
    if (!liste) return echec(liste.error());
    const std::string debut = std::string(dossierHistorique) + "/manifest-v";
    for (const auto& o : *liste) {
        std::string_view nom = o.nom;
        if (!nom.starts_with(debut) || !nom.ends_with(".json")) continue;
        nom = nom.substr(debut.size(), nom.size() - debut.size() - 5);
        std::int64_t v = 0;
        auto [fin, ec] = std::from_chars(nom.data(), nom.data() + nom.size(), v);
        if (ec == std::errc() && fin == nom.data() + nom.size() && v > 0) versions.push_back(v);
    }
    return versions;
}

Resultat<References> referencesDesDerniers(const std::string& sortie, int n) {
    StockageArbre arbre(sortie);
    auto lues = versionsHistorique(sortie);
    if (!lues) return echec(lues.error());
    std::vector<std::int64_t> versions = std::move(*lues);
    // The served manifest alone does not tell what the versions before it
    // name, which players may still be fetching.
    if (versions.empty())
        return echec(fmt("%s : aucun manifeste dans %s : rien ne dit quels objets servent ; le ramassage ne retire "
                         "rien tant qu'une publication n'y a pas gardé le sien",
                         sortie, arbre.designation(dossierHistorique)));
    std::sort(versions.rbegin(), versions.rend());
    if (versions.size() > static_cast<std::size_t>(std::max(n, 0))) versions.resize(static_cast<std::size_t>(std::max(n, 0)));

    std::vector<std::string> noms;
    for (auto v : versions) noms.push_back(nomHistorique(v));
    noms.emplace_back("manifest.json");
    References r;
    for (const auto& nom : noms) {
        auto texte = arbre.lire(nom);
        if (!texte) return echec(texte.error());
        if (!*texte) continue;  // no manifest served yet (a bucket's tree before its first upload)
        if (auto s = ajouterReferences(**texte, r); !s)
            return echec(erreurf("%s : %w", arbre.designation(nom), s.error()));
        if (nom == "manifest.json")
            if (auto s = ajouterReferencesDesigne(**texte, arbre, r); !s) return echec(s.error());
    }
    r.versions = std::move(versions);
    return r;
}

}  // namespace kavri::publier
