/*
 * Keeps published manifests by version and channel, and works out which objects the recent ones
 * still need. referencesDesDerniers lists the versions of a channel, reads the newest ones and the
 * served manifest, and gathers the names they hold into one References, for the default channel
 * and then for the others. A manifest is scanned as a stream of JSON events, without being decoded
 * into its type. Errors stop the work, because a partial set would make objects still in use look
 * unused.
 */
#include "publier/historique.hpp"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/manifeste.hpp"
#include "publier/nom_numerote.hpp"
#include "publier/stockage_arbre.hpp"

namespace kavri::publier {

namespace {

// Gathers the string values of the keys "h" and "chemin", wherever they are,
// so that a new kind of object named in a manifest is kept without change here.
struct Collecteur : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Collecteur> {
    References& r;
    // The key whose value is expected next. It is cleared after a value or when an object or array
    // opens, so that only a string directly under a key is attributed to it; strings inside an
    // array under "h" are not taken.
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
    // The base handler sends here the events not defined above, such as numbers, booleans and the
    // bounds of objects and arrays. Returning true lets the parsing go on.
    bool Default() {
        cle.clear();
        return true;
    }
};

}  // namespace

std::string nomHistorique(std::int64_t version, std::string_view canal) {
    return fmt("%s%s/manifest-v%d.json", maj::dossierCanal(canal), dossierHistorique, version);
}

Statut garderManifeste(const std::string& sortie, std::int64_t version, std::string_view manifeste,
                       std::string_view canal) {
    return StockageArbre(sortie).deposerTexte(nomHistorique(version, canal), manifeste, {});
}

// Adds to what `r` already holds. If parsing fails midway, the names read before that point stay
// in it, so the result is to be dropped, as referencesDesDerniers does.
Statut ajouterReferences(std::string_view manifeste, References& r) {
    Collecteur c(r);
    rapidjson::Reader lecteur;
    rapidjson::MemoryStream flux(manifeste.data(), manifeste.size());
    if (!lecteur.Parse(flux, c)) return echec(std::string("manifeste illisible"));
    return {};
}

Statut ajouterReferencesDesigne(std::string_view servi, Stockage& stockage, References& r) {
    auto m = maj::decoderManifeste(servi);
    // A manifest that cannot be decoded or has no rollout adds nothing and is not an error here;
    // ajouterCanal has already scanned its text for references.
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

Resultat<std::vector<std::string>> canauxDeLArbre(const std::string& sortie) {
    constexpr std::string_view debut = "canaux/";
    auto liste = StockageArbre(sortie).lister("canaux");
    if (!liste) return echec(liste.error());
    // Channels are deduced from the files below them: "canaux/beta/x.json" gives "beta", once
    // however many files it has. A file directly under "canaux/" has no second slash and is
    // skipped, as is a name that the channel check refuses.
    std::set<std::string> canaux;
    for (const auto& o : *liste) {
        std::string_view nom = o.nom;
        if (!nom.starts_with(debut)) continue;
        nom.remove_prefix(debut.size());
        const auto barre = nom.find('/');
        if (barre == std::string_view::npos) continue;
        nom = nom.substr(0, barre);
        if (maj::ControlerNomCanal(nom)) canaux.emplace(nom);
    }
    return std::vector<std::string>(canaux.begin(), canaux.end());
}

namespace {

Resultat<std::vector<std::int64_t>> versionsDeLHistorique(StockageArbre& arbre, std::string_view canal) {
    const std::string dossier = maj::dossierCanal(canal) + std::string(dossierHistorique);
    auto liste = arbre.lister(dossier);
    if (!liste) return echec(liste.error());
    const std::string debut = dossier + "/manifest-v";
    std::vector<std::int64_t> versions;
    for (const auto& o : *liste) {
        if (auto v = numeroDuNom(o.nom, debut, ".json"); v && *v > 0) versions.push_back(*v);
    }
    // Sorting through reverse iterators puts the newest first, which ajouterCanal and the final
    // resize rely on.
    std::sort(versions.rbegin(), versions.rend());
    return versions;
}

// Adds what the `n` newest manifests of the history of `canal` and its
// served manifest reference.
Statut ajouterCanal(StockageArbre& arbre, std::string_view canal, const std::vector<std::int64_t>& versions, int n,
                    References& r) {
    std::vector<std::string> noms;
    // With versions 9, 8, 7 and n = 2, versions 9 and 8 are read. A negative n is raised to 0
    // before the cast, which would otherwise turn it into a huge count.
    for (std::size_t i = 0; i < versions.size() && i < static_cast<std::size_t>(std::max(n, 0)); ++i)
        noms.push_back(nomHistorique(versions[i], canal));
    // The served manifest is read whatever n is, since it may be older than the newest ones kept.
    noms.push_back(maj::cheminManifeste(canal));
    for (const auto& nom : noms) {
        auto texte = arbre.lire(nom);
        if (!texte) return echec(texte.error());
        if (!*texte) continue;  // no manifest served yet (a bucket's tree before its first upload)
        if (auto s = ajouterReferences(**texte, r); !s)
            return echec(erreurf("%s : %w", arbre.designation(nom), s.error()));
        // Only the served manifest has its rollout followed; the history's manifests count just
        // for what they name themselves.
        if (nom == maj::cheminManifeste(canal))
            if (auto s = ajouterReferencesDesigne(**texte, arbre, r); !s) return echec(s.error());
    }
    return {};
}

}  // namespace

Resultat<std::vector<std::int64_t>> versionsHistorique(const std::string& sortie, std::string_view canal) {
    StockageArbre arbre(sortie);
    return versionsDeLHistorique(arbre, canal);
}

// The emptiness test concerns the default channel alone; another channel without history still
// contributes its served manifest.
Resultat<References> referencesDesDerniers(const std::string& sortie, int n) {
    StockageArbre arbre(sortie);
    auto versions = versionsDeLHistorique(arbre, {});
    if (!versions) return echec(versions.error());
    // The served manifest alone does not tell what the versions before it
    // name, which players may still be fetching.
    if (versions->empty())
        return echec(fmt("%s : aucun manifeste dans %s : rien ne dit quels objets servent ; le ramassage ne retire "
                         "rien tant qu'une publication n'y a pas gardé le sien",
                         sortie, arbre.designation(dossierHistorique)));
    References r;
    if (auto s = ajouterCanal(arbre, {}, *versions, n, r); !s) return echec(s.error());
    // Every channel shares the objects: what any of them names stays.
    auto canaux = canauxDeLArbre(sortie);
    if (!canaux) return echec(canaux.error());
    for (const auto& canal : *canaux) {
        auto versionsCanal = versionsDeLHistorique(arbre, canal);
        if (!versionsCanal) return echec(versionsCanal.error());
        if (auto s = ajouterCanal(arbre, canal, *versionsCanal, n, r); !s) return echec(s.error());
    }
    // Cut only after ajouterCanal has used the list. `r.versions` then tells which versions of the
    // default channel were counted: 9 and 8 in the example of 9, 8, 7 with n = 2.
    if (versions->size() > static_cast<std::size_t>(std::max(n, 0))) versions->resize(static_cast<std::size_t>(std::max(n, 0)));
    r.versions = std::move(*versions);
    return r;
}

}  // namespace kavri::publier
