/*
 * Uploads a published tree to a bucket, using sizes and MD5s to decide what has to travel.
 * envoyerAuSeau drives the rest: it checks the tree under its lock, takes the bucket's lock,
 * compares versions, then sends objects, roots, signature and manifest in that order. The helpers
 * turn manifests and listings into lists of names that it compares. The manifest is read from disk
 * once, and the same bytes are decoded, sent, compared with what the bucket returns and kept in
 * the history. Objects go up in parallel; the rest goes one by one, because its order matters.
 */
#include "publier/envoi_seau.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <tuple>
#include <map>
#include <unordered_map>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "maj/canal.hpp"
#include "maj/crypto.hpp"
#include "maj/deploiement.hpp"
#include "maj/manifeste.hpp"
#include "commun/parallele.hpp"
#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/cles.hpp"
#include "publier/contenu.hpp"
#include "publier/historique.hpp"
#include "publier/racine_ecriture.hpp"
#include "publier/stockage_arbre.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

namespace {

// What the bucket holds of each object named, by name.
using Inventaire = std::unordered_map<std::string, std::pair<std::int64_t, std::string>>;

// One listing answers for all the objects, so that the comparisons need no request per object. The
// ETag is later compared as text with the result of md5Fichier, so both have to be written the
// same way. A name listed twice keeps its first entry, since emplace does not overwrite.
Resultat<Inventaire> inventaire(Stockage& seau) {
    auto liste = seau.lister();
    if (!liste) return echec(liste.error());
    Inventaire inv;
    for (auto& o : *liste) inv.emplace(std::move(o.nom), std::pair(o.taille, std::move(o.etag)));
    return inv;
}

// The objects that the bucket lacks or holds with other bytes.
std::vector<const ObjetNomme*> aEnvoyer(const std::vector<ObjetNomme>& objets, const std::vector<std::string>& md5,
                                        const Inventaire& inv) {
    // The pointers lead into `objets`, which must outlive the result and not be resized while it
    // is in use.
    std::vector<const ObjetNomme*> r;
    for (std::size_t i = 0; i < objets.size(); ++i) {
        auto p = inv.find(objets[i].nom);
        // md5[i] belongs to objets[i], so both vectors need the same length and order.
        if (p == inv.end() || p->second.first != objets[i].taille || p->second.second != md5[i]) r.push_back(&objets[i]);
    }
    return r;
}

// The manifest without its date, expiry and rollout: two runs of one
// publication, or a publication and its re-signatures and changes of the
// share, differ by them only.
std::string sansDate(maj::Manifeste m) {
    // `m` is a copy, so the caller's manifest keeps these fields. Both sides of a comparison are
    // encoded again from decoded manifests, so the layout of the original JSON does not count as a
    // difference.
    m.Date.clear();
    m.Expire.clear();
    m.Deploiement.reset();
    return maj::ecrireManifeste(m);
}

// Refuses a version that the bucket's players would refuse, or that would
// give another content under a number already served.
Statut comparerAuServi(Stockage& seau, const maj::Manifeste& nouveau, const std::function<void(std::string_view)>& dire) {
    // With version 12 served, 11 is refused, 12 passes only if sansDate gives the same text for
    // both, and 13 passes. The path comes from the new manifest's own channel, so each channel is
    // compared with itself.
    const std::string chemin = maj::cheminManifeste(nouveau.Canal);
    auto servi = seau.lire(chemin);
    if (!servi) return echec(servi.error());
    // No manifest at that path means a first publication, with nothing to conflict with.
    if (!*servi) return {};
    // An unreadable served manifest gives no version to compare, so it is announced and does not
    // block the publication that replaces it.
    auto m = maj::decoderManifeste(**servi);
    if (!m) {
        dire(fmt("attention : %s est illisible (%s) ; il est remplacé", seau.designation(chemin),
                 m.error().texte()));
        return {};
    }
    if (m->Version > nouveau.Version)
        return echec(fmt("%s sert la version %d : la version %d serait refusée par les launchers ; "
                         "publiez une version supérieure à %d",
                         seau.designation(""), m->Version, nouveau.Version, m->Version));
    if (m->Version == nouveau.Version && sansDate(*m) != sansDate(nouveau))
        return echec(fmt("%s sert déjà la version %d, avec un autre contenu : publiez une version supérieure à %d",
                         seau.designation(""), m->Version, m->Version));
    return {};
}

// The root documents of the tree and their signatures files, by version,
// each signatures file before its document: a launcher that finds a
// document takes it for the next link, and without its signatures for a
// broken one. Other names under "racines/" are not sent.
Resultat<std::vector<std::string>> racinesDeLArbre(const std::string& sortie) {
    // Reads each version from the file name, then sorts by number, so that 2 comes before 10,
    // which a sort by name would reverse.
    auto liste = StockageArbre(sortie).lister(dossierRacines);
    if (!liste) return echec(liste.error());
    std::vector<std::tuple<std::int64_t, bool, std::string>> trie;
    for (auto& o : *liste) {
        std::string_view nom = o.nom;
        // The extra 1 is the slash after the directory. The min keeps remove_prefix within the
        // name, since removing more than its length is undefined.
        nom.remove_prefix(std::min(nom.size(), dossierRacines.size() + 1));
        const bool document = nom.ends_with(".json");
        if (!document && !nom.ends_with(".json.sig")) continue;
        // 5 and 9 are the lengths of ".json" and ".json.sig".
        nom.remove_suffix(document ? 5 : 9);
        std::int64_t v = 0;
        auto [fin, ec] = std::from_chars(nom.data(), nom.data() + nom.size(), v);
        // The whole remainder must be a number of at least 1, and the path rebuilt from it must
        // equal the listed name. That drops spellings such as leading zeros, which would give a
        // version a second name.
        if (ec != std::errc() || fin != nom.data() + nom.size() || v < 1 || o.nom != (document ? maj::cheminRacine(v) : maj::cheminRacine(v) + ".sig"))
            continue;
        // `nom` is a view of o.nom and must not be used after this move.
        trie.emplace_back(v, document, std::move(o.nom));
    }
    // Tuples compare field by field and false sorts before true, so within one version the
    // signatures file comes before the document.
    std::ranges::sort(trie);
    std::vector<std::string> noms;
    for (auto& [v, document, nom] : trie) noms.push_back(std::move(nom));
    return noms;
}

}  // namespace

// The local static gives the program a single object, whose address stays the same for callers
// that recognise this error by identity.
const Erreur& ErrPaireIncoherente() {
    static const Erreur e(
        "le seau sert la nouvelle signature avec l'ancien manifeste : les launchers refusent la mise à jour "
        "(le jeu installé reste jouable) tant que la même publication n'est pas relancée");
    return e;
}

// The map gives both the name order and the uniqueness: files with the same content share one
// object path, and it is kept once with the first size seen. Index entries are wrapped in an Objet
// so that their path and size are computed as for the files.
std::vector<ObjetNomme> objetsDuManifeste(const maj::Manifeste& m) {
    std::map<std::string, std::int64_t> noms;
    auto objet = [&](const maj::Objet& o) { noms.emplace(o.CheminObjet(), o.TailleTelechargee()); };
    for (const auto& f : m.Fichiers) objet(f);
    for (const auto& [h, index] : m.Index) objet(maj::Objet{index.H, index.T, 0});
    if (m.Launcher) objet(*m.Launcher);
    if (m.Paquet) noms.emplace(m.Paquet->Chemin, m.Paquet->T);
    std::vector<ObjetNomme> r;
    for (auto& [nom, taille] : noms) r.push_back({nom, taille});
    return r;
}

// servi.Deploiement must be set, as it is dereferenced without a test; envoyerAuSeau calls this
// only once it has loaded a designated manifest. Objects named by both manifests merge in the map.
std::vector<ObjetNomme> objetsDuDeploiement(const maj::Manifeste& servi, const maj::Manifeste& designe) {
    std::map<std::string, std::int64_t> noms;
    for (const auto* m : {&servi, &designe})
        for (auto& n : objetsDuManifeste(*m)) noms.emplace(std::move(n.nom), n.taille);
    noms.emplace(maj::cheminManifesteDesigne(servi.Deploiement->H), servi.Deploiement->T);
    std::vector<ObjetNomme> r;
    for (auto& [nom, taille] : noms) r.push_back({nom, taille});
    return r;
}

std::string cacheManifeste(std::int64_t maxAge) { return fmt("public, max-age=%d", maxAge); }

// Only the last suffix counts: a ".json.sig" name is "text/plain" and a ".json.gz" name is
// "application/gzip". Names with no suffix listed here get the generic binary type.
std::string_view typeContenu(std::string_view nom) {
    if (nom.ends_with(".gz")) return "application/gzip";
    if (nom.ends_with(".json")) return "application/json";
    if (nom.ends_with(".sig")) return "text/plain";
    if (nom.ends_with(".zip")) return "application/zip";
    if (nom.ends_with(".exe")) return "application/vnd.microsoft.portable-executable";
    return "application/octet-stream";
}

Resultat<BilanEnvoi> envoyerAuSeau(const OptionsEnvoi& o, const std::function<void(std::string_view)>& annoncer) {
    // Calling an empty std::function throws, so the test for an absent listener is made once here.
    auto dire = [&](std::string_view ligne) {
        if (annoncer) annoncer(ligne);
    };
    auto verrouArbre = VerrouArbre::prendre(o.sortie, "envoi au seau");
    if (!verrouArbre) return echec(verrouArbre.error());
    // The name becomes part of the paths below, so it is checked before they are built. An empty
    // name is the default channel and needs no check.
    if (!o.canal.empty())
        if (auto s = maj::ControlerNomCanal(o.canal); !s) return echec(s.error());
    const std::string nomManifeste = maj::cheminManifeste(o.canal);
    const std::string nomSignature = nomManifeste + ".sig";
    const std::string cheminManifeste = joindre(o.sortie, nomManifeste);
    const std::string cheminSignature = joindre(o.sortie, nomSignature);
    if (!plateforme::existe(cheminManifeste) || !plateforme::existe(cheminSignature))
        return echec(fmt("%s : %s et %s attendus : publiez d'abord dans le dossier", o.sortie, nomManifeste,
                         nomSignature));
    auto manifeste = plateforme::lireFichier(cheminManifeste, maj::tailleMaxManifeste);
    if (!manifeste) return echec(manifeste.error());
    auto signature = plateforme::lireFichier(cheminSignature, 4096);
    if (!signature) return echec(signature.error());
    auto m = maj::decoderManifeste(*manifeste);
    if (!m) return echec(erreurf("%s : %w", cheminManifeste, m.error()));
    // Catches a manifest lying at another channel's path, which would otherwise be served to the
    // wrong players.
    if (m->Canal != o.canal)
        return echec(fmt("%s est le manifeste du canal %s, pas du canal %s", cheminManifeste,
                         maj::nomLisibleCanal(m->Canal), maj::nomLisibleCanal(o.canal)));
    // The public key is derived before anything is sent, so that an unreadable key file stops the
    // run early. It stays empty when no key is given, and the final signature check is then
    // skipped.
    std::string publique;
    if (!o.cle.empty()) {
        auto graine = lireClePrivee(o.cle);
        if (!graine) return echec(graine.error());
        auto p = clePublique(*graine);
        if (!p) return echec(p.error());
        publique = std::move(*p);
    }

    // A rollout's designated manifest, checked as launchers check it, and
    // what it names go before the pair that names it.
    std::optional<std::pair<maj::Manifeste, std::string>> designe;
    // Both forms are kept: the decoded manifest to list its objects, the exact bytes for the
    // history.
    if (m->Deploiement) {
        const std::string nom = maj::cheminManifesteDesigne(m->Deploiement->H);
        auto octets = plateforme::lireFichier(joindre(o.sortie, nom), maj::tailleMaxManifeste);
        if (!octets) return echec(erreurf("%s : manifeste désigné : %w", o.sortie, octets.error()));
        auto d = maj::controlerManifesteDesigne(*m, *octets);
        if (!d) return echec(erreurf("%s : %w", joindre(o.sortie, nom), d.error()));
        designe.emplace(std::move(*d), std::move(*octets));
    }

    // Only what the manifest names leaves the tree: anything else put there
    // (notes, credentials, keys) would be served to anyone.
    const std::vector<ObjetNomme> objets = designe ? objetsDuDeploiement(*m, designe->first) : objetsDuManifeste(*m);
    // A missing or truncated file is found here, before the bucket has been contacted.
    for (const auto& n : objets) {
        auto info = plateforme::infoFichier(joindre(o.sortie, n.nom));
        if (!info) return echec(erreurf("%s : objet du manifeste : %w", o.sortie, info.error()));
        if (info->taille != n.taille)
            return echec(fmt("%s : %s fait %d octets, son manifeste en annonce %d", o.sortie, n.nom, info->taille,
                             n.taille));
    }
    const auto taches = static_cast<std::size_t>(o.taches > 0 ? o.taches : 8);
    // Sized in advance so that each task writes only its own element, which needs no lock.
    std::vector<std::string> md5(objets.size());
    Statut empreintes = enParallele(Contexte(), taches, objets.size(), [&](const Contexte&, std::size_t i) -> Statut {
        auto e = md5Fichier(joindre(o.sortie, objets[i].nom));
        if (!e) return echec(e.error());
        md5[i] = std::move(*e);
        return {};
    });
    if (!empreintes) return echec(empreintes.error());

    // The local checks are done by now, so a tree that fails them never takes the bucket's lock.
    Seau seau(o.seau);
    auto verrou = VerrouSeau::prendre(seau, "publication", m->Version, o.sortie);
    if (!verrou) return echec(verrou.error());
    // Compared under the lock, so that a publication that respects it cannot change the served
    // version between this check and the upload.
    if (auto s = comparerAuServi(seau, *m, dire); !s) {
        (void)verrou->lever();
        return echec(s.error());
    }

    auto present = inventaire(seau);
    if (!present) return echec(present.error());
    auto manquants = aEnvoyer(objets, md5, *present);
    // The roots that the bucket lacks or holds with other signatures. A
    // published root document is never replaced: launchers that accepted it
    // walk on from it; its signatures file may grow.
    auto racines = racinesDeLArbre(o.sortie);
    if (!racines) return echec(racines.error());
    // Only the decision is made here, before the first upload, so that a refused root leaves the
    // bucket's objects as they were. Signatures that differ fall through to the list; a document
    // that differs is an error.
    std::vector<std::string> racinesAEnvoyer;
    for (const auto& nom : *racines) {
        const std::string chemin = joindre(o.sortie, nom);
        auto e = md5Fichier(chemin);
        if (!e) return echec(e.error());
        auto p = present->find(nom);
        if (p != present->end() && p->second.second == *e) continue;
        if (p != present->end() && nom.ends_with(".json"))
            return echec(fmt("%s sert un autre %s : un document de racine publié n'est jamais remplacé (les "
                             "launchers qui l'ont accepté continuent depuis lui) ; écrivez la racine suivante",
                             seau.designation(""), nom));
        racinesAEnvoyer.push_back(nom);
    }
    BilanEnvoi bilan;
    // Set from the first listing and not changed by later resends. `envoyes` does count them: with
    // 10 objects of which 4 are missing and 1 is sent twice, this is 6 and `envoyes` ends at 7
    // with the pair, roots aside.
    bilan.dejaPresents = static_cast<std::int64_t>(objets.size() - manquants.size());
    dire(fmt("objets à envoyer : %d (déjà dans le seau : %d)", manquants.size(), bilan.dejaPresents));

    // `commences` counts the uploads begun, so that the test seam lets
    // exactly `arretApres` of them start, however many workers run.
    std::atomic<std::int64_t> envoyes{0}, octets{0}, commences{0};
    // fetch_add returns the count before the increment: with a limit of 2, the calls that see 0
    // and 1 go on and the one that sees 2 stops. Without a limit the counter is not touched.
    auto arreter = [&]() { return o.arretApres && commences.fetch_add(1) >= *o.arretApres; };
    auto interrompu = [&]() {
        return echec(fmt("publication vers %s interrompue après %d envois (essai)", seau.designation(""), envoyes.load()));
    };
    // Used for the first sending and for the resends. The totals are atomic because several
    // workers add to them, and they grow only after a deposit has succeeded.
    auto envoyer = [&](const std::vector<const ObjetNomme*>& liste) {
        return enParallele(Contexte(), taches, liste.size(), [&](const Contexte&, std::size_t i) -> Statut {
            if (arreter()) return interrompu();
            const ObjetNomme& n = *liste[i];
            if (auto e = seau.deposerFichier(n.nom, joindre(o.sortie, n.nom),
                                             {std::string(typeContenu(n.nom)), std::string(cacheObjets)});
                !e)
                return e;
            ++envoyes;
            octets += n.taille;
            return {};
        });
    };
    if (auto s = envoyer(manquants); !s) return echec(s.error());

    // What the store answered is not proof that it stored it: the listing
    // says, by size and MD5, before the manifest names any of it. With
    // nothing sent, the first listing has already said it.
    for (int tour = 0; !manquants.empty(); ++tour) {
        auto apres = inventaire(seau);
        if (!apres) return echec(apres.error());
        auto faux = aEnvoyer(objets, md5, *apres);
        if (faux.empty()) break;
        if (tour == 2)
            return echec(fmt("%s : %d objets restent absents ou altérés après l'envoi (%s…) : le manifeste n'est "
                             "pas envoyé, le seau sert toujours la version précédente",
                             seau.designation(""), faux.size(), faux.front()->nom));
        dire(fmt("objets absents ou altérés dans le seau après l'envoi : %d, renvoyés", faux.size()));
        if (auto s = envoyer(faux); !s) return echec(s.error());
    }

    // The roots, which a launcher walks before it checks the manifest that
    // the newest root's keys signed.
    const Depot depotManifeste{"", cacheManifeste(o.maxAgeManifeste)};
    // One at a time, because parallel uploads could make a document visible before its signatures.
    for (const auto& nom : racinesAEnvoyer) {
        if (arreter()) return interrompu();
        Depot d = depotManifeste;
        d.typeContenu = typeContenu(nom);
        if (auto s = seau.deposerFichier(nom, joindre(o.sortie, nom), d); !s) return echec(s.error());
        ++envoyes;
        // The size only feeds the report, so failing to read it does not stop the publication.
        if (auto info = plateforme::infoFichier(joindre(o.sortie, nom))) octets += info->taille;
    }

    // The signature before the manifest, back to back.
    bool signatureEnvoyee = false;
    // Before the signature is up, the error passes unchanged, as the served pair is still the old
    // one. After that, the text also explains the mismatched pair, and ErrPaireIncoherente is
    // attached.
    auto paire = [&](const Erreur& e) {
        return signatureEnvoyee ? Erreur(e.texte() + " ; " + ErrPaireIncoherente().texte(), ErrPaireIncoherente()) : e;
    };
    for (auto [nom, texte] :
         {std::pair{nomSignature, &*signature}, std::pair{nomManifeste, &*manifeste}}) {
        if (arreter()) return echec(paire(interrompu().error()));
        Depot d = depotManifeste;
        d.typeContenu = typeContenu(nom);
        if (auto e = seau.deposerTexte(nom, *texte, d); !e) return echec(paire(e.error()));
        signatureEnvoyee = true;
        ++envoyes;
        octets += static_cast<std::int64_t>(texte->size());
    }

    // The pair the players get, read back.
    auto servi = seau.lire(nomManifeste);
    auto serviSig = seau.lire(nomSignature);
    // Request failures are reported first, so that the comparison below speaks only of content.
    for (auto* r : {&servi, &serviSig})
        if (!*r) return echec(r->error());
    // Stays empty when the signature is absent or is not Base64; the key check below then refuses
    // it.
    auto brute = *serviSig ? decoderBase64(rogner(**serviSig)) : std::nullopt;
    if (!*servi || **servi != *manifeste || !*serviSig || **serviSig != *signature)
        return echec(fmt("%s ne sert pas le manifeste et la signature envoyés : une autre publication y a écrit "
                         "en même temps ; publiez de nouveau",
                         seau.designation("")));
    // Both reads are known to hold a value here, since the comparison above returns when either is
    // absent.
    if (!publique.empty() && (!brute || !maj::verifierEd25519(publique, **servi, *brute)))
        return echec(fmt("%s sert un manifeste que sa signature ne vérifie pas avec la clé %s : les launchers le "
                         "refusent ; publiez de nouveau",
                         seau.designation(""), o.cle));

    // The history learns of the manifest once players can fetch it.
    if (auto s = garderManifeste(o.sortie, m->Version, *manifeste, o.canal); !s) return echec(s.error());
    // The designated manifest is filed under its own version, so that the objects it names are
    // found through the history too.
    if (designe)
        if (auto s = garderManifeste(o.sortie, designe->first.Version, designe->second, o.canal); !s)
            return echec(s.error());
    // A lock that cannot be removed is reported as an error even though the new pair is already
    // served.
    if (auto s = verrou->lever(); !s) return echec(s.error());
    bilan.envoyes = envoyes.load();
    bilan.octetsEnvoyes = octets.load();
    return bilan;
}

}  // namespace kavri::publier
