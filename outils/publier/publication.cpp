#include "publier/publication.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "commun/parallele.hpp"
#include "commun/stock_pretable.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "maj/canal.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/chemin_utf8.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/authenticode.hpp"
#include "publier/cles.hpp"
#include "maj/morceaux/decoupage.hpp"
#include "publier/contenu.hpp"
#include "publier/deploiement.hpp"
#include "publier/historique.hpp"
#include "publier/horloge.hpp"
#include "publier/objet_decoupe.hpp"
#include "publier/objets.hpp"
#include "publier/paquet_jeu.hpp"
#include "publier/parcours.hpp"
#include "publier/resignature.hpp"
#include "publier/stockage_arbre.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

namespace {

// ---------------------------------------------------------------------------
// Where the folders of a publication lie, to keep the key out of the output.

// The absolute, normalised, lower-case form of a path, "/"-separated and
// without a final "/" (except for a root). Letter case is ignored so that a
// case-insensitive file system cannot hide one folder inside another.
Resultat<std::string> formeComparable(const std::string& chemin) {
    std::error_code ec;
    std::filesystem::path absolu = std::filesystem::absolute(plateforme::versChemin(chemin), ec);
    if (!ec) absolu = std::filesystem::weakly_canonical(absolu, ec);
    if (ec) return echec(fmt("%s : chemin inutilisable (%s)", chemin, ec.message()));
    std::u8string u = absolu.generic_u8string();
    std::string s(u.begin(), u.end());
    while (s.size() > 1 && s.back() == '/' && s[s.size() - 2] != ':') s.pop_back();
    return minuscules(s);
}

// True when `chemin` is `dossier` or lies inside it (both comparable forms).
bool dedans(const std::string& chemin, const std::string& dossier) {
    if (chemin == dossier) return true;
    if (dossier.empty() || !chemin.starts_with(dossier)) return false;
    return dossier.back() == '/' || chemin[dossier.size()] == '/';
}

// ---------------------------------------------------------------------------
// Work spread over a few threads, the calling thread among them.

int nombreTaches(int demande) {
    if (demande > 0) return demande;
    unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 16u));
}

// `travail` for each of the items 0 to `n` - 1 on `taches` workers, each
// task with a read buffer; `avance` gets the count done, one call at a time.
Statut pourChaque(std::size_t n, int taches, const std::function<Statut(std::size_t, std::vector<char>&)>& travail,
                  const std::function<void(std::int64_t)>& avance) {
    // Read buffers: one lent to each task while it runs and reused by the
    // next, so a folder of many small files costs no allocation per file.
    StockPretable<std::vector<char>> tampons;
    std::mutex mu;  // serialises the reports
    std::int64_t fait = 0;
    if (avance) avance(0);
    return enParallele(Contexte(), static_cast<std::size_t>(taches), n,
                       [&](const Contexte&, std::size_t i) -> Statut {
                           auto tampon = tampons.preter([] { return std::vector<char>(tailleTampon); });
                           if (Statut s = travail(i, *tampon); !s) return s;
                           std::lock_guard verrou(mu);
                           ++fait;
                           if (avance) avance(fait);
                           return {};
                       });
}

// ---------------------------------------------------------------------------
// The game folder.

// Every path must be one that the launcher accepts and can lay out on a
// case-insensitive file system.
Statut controlerChemins(const std::vector<Entree>& entrees) {
    std::unordered_map<std::string, const std::string*> fichiers;
    std::unordered_map<std::string, const std::string*> dossiers;
    for (const auto& e : entrees) {
        if (!utf8Valide(e.chemin)) return echec(fmt("%q : nom de fichier qui n'est pas de l'UTF-8 valide", e.chemin));
        if (auto s = maj::CheminSur(e.chemin); !s) return echec(erreurf("fichier du jeu impubliable : %w", s.error()));
        std::string cle = minuscules(e.chemin);
        auto [it, nouveau] = fichiers.emplace(cle, &e.chemin);
        if (!nouveau)
            return echec(fmt("%s et %s ne diffèrent que par la casse : le launcher n'en accepte qu'un", *it->second, e.chemin));
        for (std::size_t barre = cle.find('/'); barre != std::string::npos; barre = cle.find('/', barre + 1))
            dossiers.emplace(cle.substr(0, barre), &e.chemin);
    }
    for (const auto& [cle, chemin] : fichiers) {
        if (auto d = dossiers.find(cle); d != dossiers.end())
            return echec(fmt("%s est un fichier et %s le place dans un dossier du même nom (à la casse près)", *chemin,
                             *d->second));
    }
    return {};
}

// ---------------------------------------------------------------------------
// The steps of a publication.

using Rapport = std::function<void(const Avancement&)>;

// Reports of step `etape` as a count of `total` units.
std::function<void(std::int64_t)> rapporteur(const Rapport& avancement, std::string_view etape, std::int64_t total) {
    return [&avancement, etape, total](std::int64_t fait) {
        if (avancement) avancement(Avancement{etape, fait, total});
    };
}

// The command's own values, before anything is read.
Statut controlerOptions(const Options& o) {
    if (o.version <= 0) return echec(fmt("version %d invalide : elle doit être positive", o.version));
    if (o.identifiantJeu.empty()) return echec(std::string("identifiant du jeu vide"));
    if (!o.canal.empty())
        if (auto s = maj::ControlerNomCanal(o.canal); !s) return s;
    if (o.expireJours < 1 || o.expireJours > expireJoursMax)
        return echec(fmt("expiration dans %d jours : de 1 à %d attendu", o.expireJours, expireJoursMax));
    if (auto s = maj::CheminSur(o.exe); !s) return echec(erreurf("exe : %w", s.error()));
    if (!o.dossier.empty()) {
        if (auto s = maj::CheminSur(o.dossier); !s) return echec(erreurf("dossier : %w", s.error()));
    }
    auto infoJeu = plateforme::infoFichier(o.jeu);
    if (!infoJeu) return echec(erreurf("dossier du jeu : %w", infoJeu.error()));
    if (!infoJeu->dossier) return echec(fmt("%s n'est pas un dossier", o.jeu));
    return {};
}

struct CleSignature {
    std::string graine;
    std::string publique;
    std::string hashTexte;  // SHA-256 of the key file, to recognise a copy of it
};

// The private key, which must lie outside the game and the output (as must
// the bucket's credentials file), as the output must lie outside the game.
Resultat<CleSignature> lireCle(const Options& o) {
    auto texte = plateforme::lireFichier(o.cle, 4096);
    if (!texte) return echec(erreurf("clé privée : %w", texte.error()));
    auto graine = lireTexteClePrivee(*texte);
    if (!graine) return echec(erreurf("%s : %w", o.cle, graine.error()));
    auto publique = clePublique(*graine);
    if (!publique) return echec(publique.error());

    auto formeJeu = formeComparable(o.jeu);
    auto formeSortie = formeComparable(o.sortie);
    auto formeCle = formeComparable(o.cle);
    for (auto* f : {&formeJeu, &formeSortie, &formeCle})
        if (!*f) return echec(f->error());
    if (dedans(*formeCle, *formeSortie))
        return echec(fmt("la clé privée %s est dans le dossier de sortie %s : elle serait publiée", o.cle, o.sortie));
    if (dedans(*formeCle, *formeJeu))
        return echec(fmt("la clé privée %s est dans le dossier du jeu %s : elle serait publiée", o.cle, o.jeu));
    if (dedans(*formeSortie, *formeJeu))
        return echec(fmt("le dossier de sortie %s est dans le dossier du jeu %s", o.sortie, o.jeu));
    if (!o.identifiants.empty()) {
        auto formeIdentifiants = formeComparable(o.identifiants);
        if (!formeIdentifiants) return echec(formeIdentifiants.error());
        for (const auto& [dossier, forme] : {std::pair{&o.sortie, &*formeSortie}, std::pair{&o.jeu, &*formeJeu}})
            if (dedans(*formeIdentifiants, *forme))
                return echec(fmt("le fichier d'identifiants %s est dans %s : il serait publié", o.identifiants,
                                 *dossier));
    }
    return CleSignature{std::move(*graine), std::move(*publique), maj::sha256Hex(*texte)};
}

// What a publication holds: the game files in path order, and the launcher.
struct Inventaire {
    std::vector<Entree> entrees;
    std::optional<Entree> launcher;
    std::vector<std::string> vides;   // folders without files
    std::vector<std::string> exclus;  // files of the player's own, left out
};

// Files that each player has his own of in the game folder: the launcher's
// (its settings, language, log, state, temporary folder) and the game's
// settings, which the launcher makes from "Data/Etc/ps-defaut.dat".
bool fichierDuJoueur(const std::string& chemin) {
    std::string cle = minuscules(chemin);
    return maj::fichierDuLauncher(cle) || cle == "data/etc/ps.dat";
}

// Leaves the player's own files out when asked to, and refuses them otherwise:
// published, they would replace every player's own.
Statut trierFichiersDuJoueur(const Options& o, Inventaire& inv) {
    auto premier = std::ranges::find_if(inv.entrees, [](const Entree& e) { return fichierDuJoueur(e.chemin); });
    if (premier == inv.entrees.end()) return {};
    if (!o.exclureFichiersDuJoueur)
        return echec(fmt("%s est un fichier propre à chaque joueur : le publier remplacerait celui de chacun ; "
                         "retirez-le du dossier du jeu ou publiez avec --exclure-fichiers-joueur",
                         premier->chemin));
    for (const auto& e : inv.entrees)
        if (fichierDuJoueur(e.chemin)) inv.exclus.push_back(e.chemin);
    std::erase_if(inv.entrees, [](const Entree& e) { return fichierDuJoueur(e.chemin); });
    return {};
}

Resultat<Inventaire> inventorier(const Options& o) {
    Inventaire inv;
    auto parcours = parcourirArbre(o.jeu, "");
    if (!parcours) return echec(parcours.error());
    for (auto& chemin : parcours->fichiers) inv.entrees.push_back({chemin, joindre(o.jeu, chemin), {}});
    inv.vides = std::move(parcours->vides);
    std::sort(inv.vides.begin(), inv.vides.end());
    std::sort(inv.entrees.begin(), inv.entrees.end(),
              [](const Entree& a, const Entree& b) { return a.chemin < b.chemin; });
    if (auto s = trierFichiersDuJoueur(o, inv); !s) return echec(s.error());
    if (auto s = controlerChemins(inv.entrees); !s) return echec(s.error());
    const std::string exeMinuscule = minuscules(o.exe);
    if (std::none_of(inv.entrees.begin(), inv.entrees.end(),
                     [&](const Entree& e) { return minuscules(e.chemin) == exeMinuscule; }))
        return echec(fmt("exe : %s n'est pas dans le dossier du jeu", o.exe));

    if (!o.launcher.empty()) {
        auto info = plateforme::infoFichier(o.launcher);
        if (!info) return echec(erreurf("launcher : %w", info.error()));
        if (info->dossier) return echec(fmt("launcher : %s est un dossier", o.launcher));
        if (!o.autoriteSignature.empty())
            if (auto s = verifierAuthenticode(o.launcher, o.autoriteSignature); !s)
                return echec(erreurf("launcher : %w", s.error()));
        inv.launcher = Entree{"", o.launcher, {}};
    }
    return inv;
}

// Hashes every file (with its CRC-32 when a package is made), then refuses
// a copy of the key file under any name.
Statut hacherTout(const Options& o, Inventaire& inv, const CleSignature& cle, int taches, const Rapport& avancement) {
    const std::size_t n = inv.entrees.size() + (inv.launcher ? 1 : 0);
    Statut hache = pourChaque(
        n, taches,
        [&](std::size_t i, std::vector<char>& tampon) -> Statut {
            Entree& e = i < inv.entrees.size() ? inv.entrees[i] : *inv.launcher;
            auto empreinte = hacher(e.local, tampon, o.paquet && i < inv.entrees.size());
            if (!empreinte) return echec(empreinte.error());
            e.e = *empreinte;
            return {};
        },
        rapporteur(avancement, "fichiers hachés", static_cast<std::int64_t>(n)));
    if (!hache) return hache;

    for (const auto& e : inv.entrees)
        if (e.e.h == cle.hashTexte) return echec(fmt("%s est une copie de la clé privée : elle serait publiée", e.local));
    if (inv.launcher && inv.launcher->e.h == cle.hashTexte)
        return echec(fmt("launcher : %s est une copie de la clé privée", inv.launcher->local));
    return {};
}

// The object store: one object per distinct content.
struct Magasin {
    std::vector<const Entree*> objets;
    std::unordered_map<std::string, std::size_t> indice;  // by hash
    std::vector<Place> places;                            // one per object
    std::vector<bool> decoupes;                           // cut into chunks, one per object
    std::vector<std::optional<maj::IndexFichier>> index;  // one per object

    std::int64_t z(const Entree& e) const { return places[indice.at(e.e.h)].z; }
    // The gzip size for the package: a chunked object is many members, whose
    // deflate data cannot be copied as one stream, so its file is stored.
    std::int64_t zPaquet(const Entree& e) const {
        const std::size_t i = indice.at(e.e.h);
        return decoupes[i] ? 0 : places[i].z;
    }
};

// The indexes that the channel's manifest in place names, by content hash,
// to be reused with their objects; none when it cannot be read.
std::unordered_map<std::string, maj::IndexFichier> indexEnPlace(const std::string& sortie, const std::string& canal) {
    auto texte = plateforme::lireFichier(joindre(sortie, maj::cheminManifeste(canal)), maj::tailleMaxManifeste);
    if (!texte) return {};
    auto m = maj::decoderManifeste(*texte);
    if (!m) return {};
    return std::move(m->Index);
}

Resultat<Magasin> stockerObjets(const Options& o, const Inventaire& inv, int taches, const Rapport& avancement) {
    Magasin m;
    auto ajouter = [&](const Entree& e) {
        if (m.indice.emplace(e.e.h, m.objets.size()).second) m.objets.push_back(&e);
    };
    for (const auto& e : inv.entrees) ajouter(e);
    if (inv.launcher) ajouter(*inv.launcher);

    std::set<std::string> prefixes;
    for (const auto* e : m.objets) prefixes.insert(e->e.h.substr(0, 2));
    for (const auto& p : prefixes) {
        if (auto s = plateforme::creerDossiers(joindre(o.sortie, "fichiers/" + p)); !s) return echec(s.error());
    }
    if (auto s = plateforme::creerDossiers(o.sortie); !s) return echec(s.error());

    m.places.resize(m.objets.size());
    m.decoupes.resize(m.objets.size());
    m.index.resize(m.objets.size());
    // Large game files one after another, each one's chunks on every worker;
    // then the other objects, one per worker.
    std::vector<std::size_t> gros, autres;
    const Entree* launcher = inv.launcher ? &*inv.launcher : nullptr;
    for (std::size_t i = 0; i < m.objets.size(); ++i) {
        m.decoupes[i] = o.decoupe && m.objets[i] != launcher && m.objets[i]->e.t >= maj::tailleMinDecoupe;
        (m.decoupes[i] ? gros : autres).push_back(i);
    }
    const auto rapport = rapporteur(avancement, "objets", static_cast<std::int64_t>(m.objets.size()));
    rapport(0);
    if (!gros.empty()) {
        const auto precedents = indexEnPlace(o.sortie, o.canal);
        std::vector<char> tampon(tailleTampon);
        for (std::size_t k = 0; k < gros.size(); ++k) {
            const Entree& e = *m.objets[gros[k]];
            const auto precedent = precedents.find(e.e.h);
            auto p = placerObjetDecoupe(o.sortie, e.local, e.e, taches, tampon,
                                        precedent == precedents.end() ? std::nullopt
                                                                      : std::optional(precedent->second));
            if (!p) return echec(p.error());
            m.places[gros[k]] = p->place;
            m.index[gros[k]] = std::move(p->index);
            rapport(static_cast<std::int64_t>(k + 1));
        }
    }
    Statut place = pourChaque(
        autres.size(), taches,
        [&](std::size_t k, std::vector<char>& tampon) -> Statut {
            const std::size_t i = autres[k];
            auto p = placerObjet(o.sortie, m.objets[i]->local, m.objets[i]->e, tampon);
            if (!p) return echec(p.error());
            m.places[i] = *p;
            return {};
        },
        [&](std::int64_t fait) { rapport(static_cast<std::int64_t>(gros.size()) + fait); });
    if (!place) return echec(place.error());
    return m;
}

maj::Manifeste composerManifeste(const Options& o, const Inventaire& inv, const Magasin& magasin,
                                 const std::optional<PaquetPublie>& paquet) {
    maj::Manifeste m;
    m.Format = 1;
    m.Version = o.version;
    m.Date = o.date.empty() ? dateUtcMaintenant() : o.date;
    m.Expire = dateExpiration(o.expireJours);
    m.Jeu = o.identifiantJeu;
    m.Canal = o.canal;
    m.Nom = o.nom;
    m.Libelle = o.libelle;
    m.Miroirs = o.miroirs;
    m.Lancer = {.Exe = o.exe, .Arguments = o.arguments, .Dossier = o.dossier};
    if (inv.launcher) m.Launcher = maj::Objet{inv.launcher->e.h, inv.launcher->e.t, magasin.z(*inv.launcher)};
    if (paquet) m.Paquet = maj::Paquet{paquet->chemin, o.version, paquet->h, paquet->t};
    m.Fichiers.reserve(inv.entrees.size());
    for (const auto& e : inv.entrees) m.Fichiers.push_back({maj::Objet{e.e.h, e.e.t, magasin.z(e)}, e.chemin, false});
    for (std::size_t i = 0; i < magasin.objets.size(); ++i)
        if (magasin.index[i]) m.Index.emplace(magasin.objets[i]->e.h, *magasin.index[i]);
    return m;
}

Bilan faireBilan(Inventaire& inv, const Magasin& magasin, const CleSignature& cle, std::optional<PaquetPublie> paquet) {
    Bilan b;
    b.fichiers = static_cast<std::int64_t>(inv.entrees.size());
    for (const auto& e : inv.entrees) b.octets += e.e.t;
    b.objets = static_cast<std::int64_t>(magasin.objets.size());
    for (const auto& p : magasin.places) {
        if (p.ecrit) {
            ++b.objetsEcrits;
            b.octetsEcrits += p.octetsEcrits;
        } else {
            ++b.objetsReutilises;
        }
    }
    b.clePublique = texteClePublique(cle.publique);
    b.dossiersVides = std::move(inv.vides);
    b.fichiersDuJoueurExclus = std::move(inv.exclus);
    b.paquet = std::move(paquet);
    return b;
}

}  // namespace

Resultat<bool> estDans(const std::string& chemin, const std::string& dossier) {
    auto formeChemin = formeComparable(chemin);
    if (!formeChemin) return echec(formeChemin.error());
    auto formeDossier = formeComparable(dossier);
    if (!formeDossier) return echec(formeDossier.error());
    return dedans(*formeChemin, *formeDossier);
}

// The manifest, then its signature: a launcher that fetches both between
// the two renames refuses the pair once and fetches them again.
Statut ecrireManifesteSigne(const std::string& sortie, const maj::Manifeste& m, std::string_view graine,
                            bool historique) {
    const std::string manifeste = maj::ecrireManifeste(m);
    if (static_cast<std::int64_t>(manifeste.size()) > maj::tailleMaxManifeste)
        return echec(fmt("manifeste de %d octets : le launcher n'en lit pas plus de %d", manifeste.size(),
                         maj::tailleMaxManifeste));
    auto signature = signer(graine, manifeste);
    if (!signature) return echec(signature.error());
    // The history first, so that it holds every manifest ever served.
    if (historique)
        if (auto s = garderManifeste(sortie, m.Version, manifeste, m.Canal); !s) return s;
    StockageArbre arbre(sortie);
    const std::string chemin = maj::cheminManifeste(m.Canal);
    if (auto s = arbre.deposerTexte(chemin, manifeste, {}); !s) return s;
    return arbre.deposerTexte(chemin + ".sig", encoderBase64(*signature) + "\n", {});
}

Resultat<Bilan> publier(const Options& o, const std::function<void(const Avancement&)>& avancement) {
    if (auto s = controlerOptions(o); !s) return echec(s.error());
    auto cle = lireCle(o);
    if (!cle) return echec(cle.error());
    auto verrou = VerrouArbre::prendre(o.sortie, "publication");
    if (!verrou) return echec(verrou.error());
    // A rollout re-signs the served manifest: checked before any work.
    std::optional<maj::Manifeste> servi;
    if (o.part) {
        auto lu = lireManifesteServi(o.sortie, o.canal);
        if (!lu) return echec(lu.error());
        if (lu->Version >= o.version)
            return echec(fmt("%s sert la version %d : la version déployée doit être au-dessus", o.sortie, lu->Version));
        if (lu->Jeu != o.identifiantJeu)
            return echec(fmt("%s sert le jeu %q, pas %q : les launchers refuseraient la version déployée", o.sortie,
                             lu->Jeu, o.identifiantJeu));
        if (auto s = controlerSansDeploiement(*lu); !s) return echec(s.error());
        servi = std::move(*lu);
    }
    auto inv = inventorier(o);
    if (!inv) return echec(inv.error());

    const int taches = nombreTaches(o.taches);
    if (auto s = hacherTout(o, *inv, *cle, taches, avancement); !s) return echec(s.error());
    auto magasin = stockerObjets(o, *inv, taches, avancement);
    if (!magasin) return echec(magasin.error());

    // The package, in place before the manifest that names it.
    std::optional<PaquetPublie> paquet;
    if (o.paquet) {
        auto z = [&](const Entree& e) { return magasin->zPaquet(e); };
        auto p = publierPaquet(o, inv->entrees, z,
                               rapporteur(avancement, "paquet", static_cast<std::int64_t>(inv->entrees.size())));
        if (!p) return echec(p.error());
        paquet = std::move(*p);
    }

    const maj::Manifeste m = composerManifeste(o, *inv, *magasin, paquet);
    if (servi) {
        // The new release where the players in the share find it, then the
        // served manifest that names it.
        auto d = ecrireManifesteDesigne(o.sortie, m, *o.part, o.garderHistorique);
        if (!d) return echec(d.error());
        servi->Deploiement = *d;
        servi->Deploiement->Prechargement = o.precharger;
        if (auto s = resignerManifeste(o.sortie, *servi, cle->graine, o.expireJours, o.garderHistorique); !s)
            return echec(s.error());
    } else if (auto s = ecrireManifesteSigne(o.sortie, m, cle->graine, o.garderHistorique); !s) {
        return echec(s.error());
    }
    return faireBilan(*inv, *magasin, *cle, std::move(paquet));
}

}  // namespace kavri::publier
