#include "publier/ramassage.hpp"

#include <algorithm>

#include "commun/texte.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/contenu.hpp"
#include "publier/horloge.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

namespace {

struct Candidat {
    std::string nom;
    std::int64_t taille = 0;
    std::int64_t dateS = 0;
};

bool collectable(std::string_view nom) { return nom.starts_with("fichiers/") || nom.starts_with("paquet/"); }

// The objects and packages of the tree; hidden files (another run's
// temporaries) are not ours to remove.
Statut parcourir(const std::string& racine, const std::string& relatif, std::vector<Candidat>& candidats) {
    std::string dossier = joindre(racine, relatif);
    if (!plateforme::existe(dossier)) return {};
    auto liste = plateforme::listerDossier(dossier);
    if (!liste) return echec(liste.error());
    for (const auto& e : *liste) {
        if (e.nom.starts_with('.')) continue;
        std::string nom = relatif + "/" + e.nom;
        if (e.dossier) {
            if (auto s = parcourir(racine, nom, candidats); !s) return s;
            continue;
        }
        auto info = plateforme::infoFichier(joindre(racine, nom));
        if (!info) return echec(info.error());
        candidats.push_back({nom, info->taille, info->mtimeNs / 1000000000});
    }
    return {};
}

// Adds what the bucket serves now to what stays, once sure that the tree's
// history knows it: a copy of the tree that is behind, or one whose upload
// failed, would otherwise remove what the live release names.
Statut ajouterServi(Seau& seau, const std::string& sortie, References& references) {
    auto servi = seau.lire("manifest.json");
    if (!servi) return echec(servi.error());
    if (!*servi)
        return echec(fmt("%s est absent : rien ne dit quels objets du seau servent", seau.designation("manifest.json")));
    auto m = maj::decoderManifeste(**servi);
    if (!m) return echec(erreurf("%s : %w", seau.designation("manifest.json"), m.error()));
    const std::string garde = cheminHistorique(sortie, m->Version);
    auto connu = plateforme::existe(garde) ? plateforme::lireFichier(garde, 16 << 20) : Resultat<std::string>(std::string());
    if (!connu) return echec(connu.error());
    if (*connu != **servi)
        return echec(fmt("%s sert la version %d, que l'historique de %s n'a pas sous ce contenu : ce dossier n'est "
                         "pas celui de la dernière publication vers ce seau (ou il est en retard) ; ramassez depuis "
                         "celui-là",
                         seau.designation(""), m->Version, sortie));
    return ajouterReferences(**servi, references);
}

}  // namespace

bool reference(std::string_view nom, const References& references) {
    if (nom.starts_with("paquet/")) return references.chemins.contains(std::string(nom));
    std::string_view base = nom.substr(nom.rfind('/') + 1);
    base = base.substr(0, base.find('.'));  // "<h>" of "<h>" and "<h>.gz"
    return references.hashes.contains(std::string(base));
}

Resultat<BilanRamassage> ramasser(const OptionsRamassage& o, const std::function<void(const Retrait&)>& annoncer) {
    if (o.garder < 1) return echec(fmt("garder %d manifestes : il en faut au moins un", o.garder));
    auto verrou = VerrouArbre::prendre(o.sortie, "ramassage");
    if (!verrou) return echec(verrou.error());
    auto references = referencesDesDerniers(o.sortie, o.garder);
    if (!references) return echec(references.error());

    std::optional<Seau> seau;
    std::optional<VerrouSeau> verrouSeau;
    std::vector<Candidat> candidats;
    if (o.seau) {
        seau.emplace(*o.seau);
        auto pris = VerrouSeau::prendre(*seau, "ramassage", 0);
        if (!pris) return echec(pris.error());
        verrouSeau.emplace(std::move(*pris));
    }
    // The bucket's lock is released on every way out; a failure to release it is told.
    auto finir = [&](Resultat<BilanRamassage> r) -> Resultat<BilanRamassage> {
        if (!verrouSeau) return r;
        Statut leve = verrouSeau->lever();
        if (r && !leve) return echec(leve.error());
        return r;
    };
    if (seau) {
        if (auto s = ajouterServi(*seau, o.sortie, *references); !s) return finir(echec(s.error()));
        auto liste = seau->lister();
        if (!liste) return finir(echec(liste.error()));
        for (auto& objet : *liste)
            if (collectable(objet.nom)) candidats.push_back({std::move(objet.nom), objet.taille, objet.dateS});
    } else {
        for (std::string_view d : {"fichiers", "paquet"}) {
            if (auto s = parcourir(o.sortie, std::string(d), candidats); !s) return echec(s.error());
        }
    }
    std::sort(candidats.begin(), candidats.end(), [](const Candidat& a, const Candidat& b) { return a.nom < b.nom; });

    BilanRamassage bilan;
    bilan.versions = references->versions;
    const std::int64_t limite = secondesMaintenant() - o.graceS;
    for (const auto& c : candidats) {
        if (reference(c.nom, *references)) {
            ++bilan.gardes;
            continue;
        }
        if (c.dateS > limite) {
            ++bilan.jeunesGardes;
            continue;
        }
        if (!o.essai) {
            Statut s = seau ? seau->supprimer(c.nom) : plateforme::supprimer(joindre(o.sortie, c.nom));
            if (!s) return finir(echec(s.error()));
        }
        Retrait r{c.nom, c.taille};
        if (annoncer) annoncer(r);
        bilan.retires.push_back(std::move(r));
    }
    return finir(std::move(bilan));
}

}  // namespace kavri::publier
