#include "publier/envoi_seau.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/parallele.hpp"
#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/contenu.hpp"
#include "publier/historique.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

namespace {

struct FichierArbre {
    std::string nom;  // "/"-separated, relative to the tree
    std::string local;
    std::int64_t taille = 0;
};

// The files of the tree that the bucket serves.
Statut parcourir(const std::string& racine, const std::string& relatif, std::vector<FichierArbre>& fichiers) {
    auto liste = plateforme::listerDossier(relatif.empty() ? racine : joindre(racine, relatif));
    if (!liste) return echec(liste.error());
    for (const auto& e : *liste) {
        if (e.nom.starts_with('.')) continue;  // the lock and temporary files
        std::string nom = relatif.empty() ? e.nom : relatif + "/" + e.nom;
        if (e.dossier) {
            if (nom == dossierHistorique) continue;
            if (auto s = parcourir(racine, nom, fichiers); !s) return s;
            continue;
        }
        auto info = plateforme::infoFichier(joindre(racine, nom));
        if (!info) return echec(info.error());
        fichiers.push_back({nom, joindre(racine, nom), info->taille});
    }
    return {};
}

}  // namespace

const Erreur& ErrPaireIncoherente() {
    static const Erreur e(
        "le seau sert la nouvelle signature avec l'ancien manifeste : les launchers refusent la mise à jour "
        "(le jeu installé reste jouable) tant que la même publication n'est pas relancée");
    return e;
}

std::string cacheManifeste(std::int64_t maxAge) { return fmt("public, max-age=%d", maxAge); }

std::string_view typeContenu(std::string_view nom) {
    if (nom.ends_with(".gz")) return "application/gzip";
    if (nom.ends_with(".json")) return "application/json";
    if (nom.ends_with(".sig")) return "text/plain";
    if (nom.ends_with(".zip")) return "application/zip";
    if (nom.ends_with(".exe")) return "application/vnd.microsoft.portable-executable";
    return "application/octet-stream";
}

Resultat<BilanEnvoi> envoyerAuSeau(const OptionsEnvoi& o, const std::function<void(std::string_view)>& annoncer) {
    auto dire = [&](std::string_view ligne) {
        if (annoncer) annoncer(ligne);
    };
    auto verrou = VerrouArbre::prendre(o.sortie, "envoi au seau");
    if (!verrou) return echec(verrou.error());
    std::vector<FichierArbre> fichiers;
    if (auto s = parcourir(o.sortie, "", fichiers); !s) return echec(s.error());
    auto estManifeste = [](const FichierArbre& f) { return f.nom == "manifest.json" || f.nom == "manifest.json.sig"; };
    if (std::count_if(fichiers.begin(), fichiers.end(), estManifeste) != 2)
        return echec(fmt("%s : manifest.json et manifest.json.sig attendus : publiez d'abord dans le dossier", o.sortie));
    // The signature before the manifest, both after everything else.
    std::sort(fichiers.begin(), fichiers.end(), [&](const FichierArbre& a, const FichierArbre& b) {
        auto rang = [&](const FichierArbre& f) { return f.nom == "manifest.json" ? 2 : f.nom == "manifest.json.sig" ? 1 : 0; };
        return std::pair(rang(a), a.nom) < std::pair(rang(b), b.nom);
    });

    Seau seau(o.seau);
    if (auto s = seau.deposerTexte(nomVerrou, texteVerrou("publication"), {"text/plain", "no-store"}); !s)
        return echec(s.error());

    auto present = seau.lister();
    if (!present) return echec(present.error());
    std::unordered_map<std::string, std::int64_t> tailles;
    for (const auto& p : *present) tailles.emplace(p.nom, p.taille);

    BilanEnvoi bilan;
    std::vector<const FichierArbre*> objets;
    for (const auto& f : fichiers) {
        if (estManifeste(f)) continue;
        if (auto t = tailles.find(f.nom); t != tailles.end() && t->second == f.taille) {
            ++bilan.dejaPresents;
            continue;
        }
        objets.push_back(&f);
    }
    dire(fmt("objets à envoyer : %d (déjà dans le seau : %d)", objets.size(), bilan.dejaPresents));

    // `commences` counts the uploads begun, so that the test seam lets
    // exactly `arretApres` of them start, however many workers run.
    std::atomic<std::int64_t> envoyes{0}, octets{0}, commences{0};
    auto arreter = [&]() { return o.arretApres && commences.fetch_add(1) >= *o.arretApres; };
    auto interrompu = [&]() {
        return echec(fmt("publication vers %s interrompue après %d envois (essai)", seau.designation(""), envoyes.load()));
    };
    const Depot depotObjet{"", std::string(cacheObjets)};
    Statut s = enParallele(Contexte(), static_cast<std::size_t>(o.taches > 0 ? o.taches : 8), objets.size(),
                           [&](const Contexte&, std::size_t i) -> Statut {
                               if (arreter()) return interrompu();
                               const FichierArbre& f = *objets[i];
                               Depot d = depotObjet;
                               d.typeContenu = typeContenu(f.nom);
                               if (auto e = seau.deposerFichier(f.nom, f.local, d); !e) return e;
                               ++envoyes;
                               octets += f.taille;
                               return {};
                           });
    if (!s) return echec(s.error());

    const Depot depotManifeste{"", cacheManifeste(o.maxAgeManifeste)};
    bool signatureEnvoyee = false;
    auto paire = [&](const Erreur& e) {
        return signatureEnvoyee ? Erreur(e.texte() + " ; " + ErrPaireIncoherente().texte(), ErrPaireIncoherente()) : e;
    };
    for (const auto& f : fichiers) {
        if (!estManifeste(f)) continue;
        if (arreter()) return echec(paire(interrompu().error()));
        Depot d = depotManifeste;
        d.typeContenu = typeContenu(f.nom);
        if (auto e = seau.deposerFichier(f.nom, f.local, d); !e) return echec(paire(e.error()));
        signatureEnvoyee = true;
        ++envoyes;
        octets += f.taille;
    }
    if (auto e = seau.supprimer(nomVerrou); !e) return echec(e.error());
    bilan.envoyes = envoyes.load();
    bilan.octetsEnvoyes = octets.load();
    return bilan;
}

}  // namespace kavri::publier
