/*
 * Changes which release a channel's players receive, by raising, halting or promoting a rollout or
 * by bringing back an old version. `deployer` and `revenir` share one course: check the options,
 * read the key, take the tree's lock, read the served manifest, then have it signed again. The
 * served manifest is read under the lock, so that the decision rests on the state being replaced.
 * Whatever a served manifest names is checked or written before that manifest is signed.
 */
#include "publier/deploiement.hpp"

#include <algorithm>

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/crypto.hpp"
#include "maj/deploiement.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/cles.hpp"
#include "publier/contenu.hpp"
#include "publier/envoi_seau.hpp"
#include "publier/historique.hpp"
#include "publier/horloge.hpp"
#include "publier/resignature.hpp"
#include "publier/stockage_arbre.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

namespace {

Statut controlerJours(std::int64_t jours) {
    if (jours < 1 || jours > expireJoursMax)
        return echec(fmt("expiration dans %d jours : de 1 à %d attendu", jours, expireJoursMax));
    return {};
}

Statut controlerCanal(std::string_view canal) {
    // An empty name means the default channel, so it skips the check on channel names.
    if (canal.empty()) return {};
    return maj::ControlerNomCanal(canal);
}

// The designated manifest that `servi` names, read from the tree and
// checked as a launcher checks it.
Resultat<maj::Manifeste> lireManifesteDesigne(const std::string& sortie, const maj::Manifeste& servi) {
    // `servi.Deploiement` must be set, as it is dereferenced without a test; `deployer` refuses a
    // manifest without it beforehand.
    StockageArbre arbre(sortie);
    const std::string nom = maj::cheminManifesteDesigne(servi.Deploiement->H);
    auto octets = arbre.lire(nom);
    if (!octets) return echec(octets.error());
    if (!*octets) return echec(fmt("%s est absent : le manifeste servi le nomme", arbre.designation(nom)));
    auto m = maj::controlerManifesteDesigne(servi, **octets);
    if (!m) return echec(erreurf("%s : %w", arbre.designation(nom), m.error()));
    return m;
}

// Every object that `m` names must be in the tree: a collection may have
// removed those of an old version.
Statut controlerObjets(const std::string& sortie, const maj::Manifeste& m) {
    for (const auto& o : objetsDuManifeste(m)) {
        auto info = plateforme::infoFichier(joindre(sortie, o.nom));
        // Compares presence and size only; the contents are not hashed again.
        if (!info || info->taille != o.taille)
            return echec(fmt("%s : %s, que nomme la version, manque ou a changé (ramassé ?) : publiez de nouveau "
                             "depuis le dossier du jeu",
                             sortie, o.nom));
    }
    return {};
}

}  // namespace

Resultat<std::int64_t> lirePart(std::string_view texte) {
    const auto invalide = [&] {
        return echec(fmt("part %q : un pourcentage est attendu (5, 12.5, 0.01 : deux décimales au plus)", texte));
    };
    const std::size_t point = texte.find('.');
    const std::string_view entiere = texte.substr(0, point);
    const std::string_view decimales = point == std::string_view::npos ? std::string_view() : texte.substr(point + 1);
    // Refuses ".5", "5." and "1.234". Three whole digits at most also keep the sum far from
    // overflow.
    if (entiere.empty() || entiere.size() > 3 || (point != std::string_view::npos && decimales.empty()) ||
        decimales.size() > 2)
        return invalide();
    std::int64_t part = 0;
    for (char c : entiere) {
        if (c < '0' || c > '9') return invalide();
        part = part * 10 + (c - '0');
    }
    part *= 100;
    // The first decimal weighs 10 and the second 1: "12.5" gives 1200 + 50 = 1250, and "0.01"
    // gives 1. "100.01" gives 10001, above the whole share, and is refused below.
    std::int64_t poids = 10;
    for (char c : decimales) {
        if (c < '0' || c > '9') return invalide();
        part += (c - '0') * poids;
        poids /= 10;
    }
    if (part > maj::partTotale) return invalide();
    return part;
}

std::string textePart(std::int64_t part) {
    std::string s = std::to_string(part / 100);
    // 1250 leaves 50 and prints "12.5", without the trailing zero; 1 leaves 1 and prints "0.01",
    // where the zero has to stay; 500 leaves nothing and prints "5".
    if (const std::int64_t reste = part % 100; reste != 0) {
        s += '.';
        s += static_cast<char>('0' + reste / 10);
        if (reste % 10 != 0) s += static_cast<char>('0' + reste % 10);
    }
    return s;
}

Resultat<maj::Deploiement> ecrireManifesteDesigne(const std::string& sortie, const maj::Manifeste& m,
                                                  std::int64_t part, bool historique) {
    // Serialised once: the hash, the size, the history copy and the stored file all come from
    // these same bytes. Serialising again after a change to `m` would break the match with the key
    // returned.
    const std::string octets = maj::ecrireManifeste(m);
    if (static_cast<std::int64_t>(octets.size()) > maj::tailleMaxManifeste)
        return echec(fmt("manifeste de %d octets : le launcher n'en lit pas plus de %d", octets.size(),
                         maj::tailleMaxManifeste));
    maj::Deploiement d{m.Version, maj::sha256Hex(octets), static_cast<std::int64_t>(octets.size()), part};
    if (historique)
        if (auto s = garderManifeste(sortie, m.Version, octets, m.Canal); !s) return echec(s.error());
    if (auto s = StockageArbre(sortie).deposerTexte(maj::cheminManifesteDesigne(d.H), octets, {}); !s)
        return echec(s.error());
    return d;
}

Statut controlerSansDeploiement(const maj::Manifeste& servi) {
    if (!servi.Deploiement) return {};
    return echec(fmt("la version %d est en cours de déploiement (%s %% des joueurs) : promouvez-la (deployer --part "
                     "100) ou revenez en arrière (revenir) avant d'en déployer une autre",
                     servi.Deploiement->Version, textePart(servi.Deploiement->Part)));
}

Resultat<BilanDeploiement> deployer(const OptionsDeploiement& o) {
    if (auto s = controlerJours(o.expireJours); !s) return echec(s.error());
    if (auto s = controlerCanal(o.canal); !s) return echec(s.error());
    auto cle = lireCleResignature(o.cle, o.sortie);
    if (!cle) return echec(cle.error());
    auto verrou = VerrouArbre::prendre(o.sortie, "déploiement");
    if (!verrou) return echec(verrou.error());
    auto servi = lireManifesteServi(o.sortie, o.canal);
    if (!servi) return echec(servi.error());
    if (!servi->Deploiement)
        return echec(fmt("%s : le manifeste servi (version %d) ne déploie aucune version : publiez-en une avec "
                         "publier --part",
                         o.sortie, servi->Version));
    BilanDeploiement bilan;
    // Copied now because `*servi` may be moved from below.
    bilan.versionDesignee = servi->Deploiement->Version;
    bilan.prechargement = servi->Deploiement->Prechargement;
    bilan.clePublique = texteClePublique(cle->publique);
    maj::Manifeste nouveau;
    // Promotion serves the designated manifest itself in place of the current one, after checking
    // it against the hash that the served manifest holds.
    if (o.part >= maj::partTotale) {
        auto designe = lireManifesteDesigne(o.sortie, *servi);
        if (!designe) return echec(designe.error());
        nouveau = std::move(*designe);
        bilan.promue = true;
    } else {
        nouveau = std::move(*servi);
        // Only the share changes; the served version, the designated hash and the pre-loading flag
        // stay as they were.
        nouveau.Deploiement->Part = o.part;
    }
    if (auto s = resignerManifeste(o.sortie, nouveau, cle->graine, o.expireJours, o.garderHistorique); !s)
        return echec(s.error());
    bilan.versionServie = nouveau.Version;
    return bilan;
}

Resultat<BilanRetour> revenir(const OptionsRetour& o) {
    if (auto s = controlerJours(o.expireJours); !s) return echec(s.error());
    // Both ends are excluded: a return for everyone is asked for by leaving the share out, and 0
    // would reach nobody.
    if (o.part && (*o.part <= 0 || *o.part >= maj::partTotale))
        return echec(fmt("--part %s : de 0.01 à 99.99 attendu", textePart(*o.part)));
    if (auto s = controlerCanal(o.canal); !s) return echec(s.error());
    auto cle = lireCleResignature(o.cle, o.sortie);
    if (!cle) return echec(cle.error());
    auto verrou = VerrouArbre::prendre(o.sortie, "retour");
    if (!verrou) return echec(verrou.error());
    auto servi = lireManifesteServi(o.sortie, o.canal);
    if (!servi) return echec(servi.error());
    // Needed only with a share, since the served manifest then stays and can name a single
    // rollout. A full return replaces it, and so ends a rollout in progress.
    if (o.part)
        if (auto s = controlerSansDeploiement(*servi); !s) return echec(s.error());

    StockageArbre arbre(o.sortie);
    const std::string nomAncien = nomHistorique(o.version, o.canal);
    auto texte = arbre.lire(nomAncien);
    if (!texte) return echec(texte.error());
    if (!*texte) return echec(fmt("la version %d n'est pas dans l'historique (%s)", o.version, arbre.designation(nomAncien)));
    auto ancien = maj::decoderManifeste(**texte);
    if (!ancien) return echec(erreurf("%s : %w", arbre.designation(nomAncien), ancien.error()));
    // Done before anything is written, so a return whose objects are gone leaves the tree as it
    // was.
    if (auto s = controlerObjets(o.sortie, *ancien); !s) return echec(s.error());

    // Above every version published in the channel, served or rolled out,
    // so that every launcher of the channel takes it.
    auto versions = versionsHistorique(o.sortie, o.canal);
    if (!versions) return echec(versions.error());
    // With 7 served, 8 rolled out and 9 the highest in the history, the new release is 10.
    std::int64_t plusHaute = servi->Version;
    if (servi->Deploiement) plusHaute = std::max(plusHaute, servi->Deploiement->Version);
    for (auto v : *versions) plusHaute = std::max(plusHaute, v);

    maj::Manifeste m = std::move(*ancien);
    m.Version = plusHaute + 1;
    // The old manifest may have been kept while it named a rollout of its own time; left in, that
    // key would start it again.
    m.Deploiement.reset();
    if (!o.part) {
        if (auto s = resignerManifeste(o.sortie, m, cle->graine, o.expireJours, o.garderHistorique); !s)
            return echec(s.error());
    } else {
        // Dated here because `ecrireManifesteDesigne` stores `m` exactly as given.
        m.Date = dateUtcMaintenant();
        m.Expire = dateExpiration(o.expireJours);
        auto d = ecrireManifesteDesigne(o.sortie, m, *o.part, o.garderHistorique);
        if (!d) return echec(d.error());
        // The designated file is already in the tree at this point. In the opposite order,
        // launchers could read a served manifest naming a file that does not exist yet.
        servi->Deploiement = *d;
        if (auto s = resignerManifeste(o.sortie, *servi, cle->graine, o.expireJours, o.garderHistorique); !s)
            return echec(s.error());
    }
    return BilanRetour{m.Version, texteClePublique(cle->publique)};
}

}  // namespace kavri::publier
