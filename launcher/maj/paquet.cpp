// The full-game package: the rule that decides when it is used, its
// download with attempts, and the unpacking of the manifest's files from it.
#include "maj/paquet.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/reception.hpp"
#include "maj/zip.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

constexpr int tentativesMax = 4;
constexpr std::size_t intervalleProgression = 200;
constexpr std::int64_t fichiersPourPaquet = 2000;
constexpr std::size_t tailleTampon = 256 * 1024;

const char* const etapeTelechargement = "Téléchargement du jeu complet…";
const char* const etapeInstallation = "Installation des fichiers…";

const Erreur& erreurArchiveCorrompue() {
    static const Erreur e("archive reçue corrompue (hash différent)");
    return e;
}

std::string parent(const std::string& chemin) {
    std::size_t fin = chemin.find_last_of("/\\");
    return fin == std::string::npos ? std::string() : chemin.substr(0, fin);
}

}  // namespace

const Erreur& ErrContenuDifferent() {
    static const Erreur e("contenu différent du manifeste");
    return e;
}

bool PaquetUtile(const Manifeste& m, const Plan& plan) {
    if (!m.Paquet || plan.ATelecharger.empty()) return false;
    return static_cast<std::int64_t>(plan.ATelecharger.size()) >= fichiersPourPaquet || plan.Octets >= m.Paquet->T / 2;
}

bool ctxDone(const Contexte& ctx) { return ctx.annule(); }

Statut Client::extraireEntree(const ArchiveZip& archive, const EntreeZip& entree, const maj::Fichier& f,
                              const std::string& destination) const {
    auto lecteur = archive.ouvrirEntree(entree);
    if (!lecteur) return echec(lecteur.error());
    if (std::string d = parent(destination); !d.empty())
        if (auto s = plateforme::creerDossiers(d); !s) return s;
    auto temporaire = plateforme::Fichier::creerUnique(local("kavri-temp"), f.H.substr(0, 16) + "-", ".zip-ok");
    if (!temporaire) return echec(temporaire.error());
    const std::string chemin = temporaire->chemin();

    // At most T + 1 bytes: one more than the manifest's size tells content
    // that is too long. The reader checks the CRC-32 at the entry's end,
    // which the last, empty read reaches.
    Sha256 sha;
    std::int64_t octets = 0;
    const std::int64_t limite = std::max<std::int64_t>(f.T, 0) + 1;
    auto tampon = std::make_unique_for_overwrite<char[]>(tailleTampon);
    std::optional<Erreur> erreurCopie;
    while (octets < limite) {
        std::size_t demande = static_cast<std::size_t>(std::min<std::int64_t>(limite - octets, tailleTampon));
        auto n = lecteur->lire(tampon.get(), demande);
        if (!n) {
            erreurCopie = n.error();
            break;
        }
        if (*n == 0) break;
        sha.ajouter(tampon.get(), *n);
        if (auto e = temporaire->ecrire(tampon.get(), *n); !e) {
            erreurCopie = e.error();
            break;
        }
        octets += static_cast<std::int64_t>(*n);
    }
    Statut fermeture = temporaire->fermer();
    if (erreurCopie || !fermeture) {
        (void)plateforme::supprimer(chemin);
        return echec(erreurCopie ? *erreurCopie : fermeture.error());
    }
    if (octets != f.T || sha.finirHex() != f.H) {
        (void)plateforme::supprimer(chemin);
        return echec(ErrContenuDifferent());
    }
    if (auto r = remplacer(chemin, destination); !r) {
        (void)plateforme::supprimer(chemin);
        return echec(erreurf("impossible de remplacer le fichier (le jeu est-il ouvert ?) : %w", r.error()));
    }
    return {};
}

Statut Client::InstallerPaquet(const Contexte& ctx, const maj::Manifeste& m, Etat& etat) const {
    if (!m.Paquet) return echec("le manifeste ne propose pas de paquet");
    const maj::Paquet& p = *m.Paquet;
    if (auto s = plateforme::creerDossiers(local("kavri-temp")); !s) return s;
    const std::string archive = local("kavri-temp/paquet-" + p.H.substr(0, 16) + ".zip");

    // The download, resumed from what lies on disk, with its hash checked;
    // the archive is hashed as it arrives, not read again.
    std::optional<Erreur> derniere;
    for (int n = 1; n <= tentativesMax; ++n) {
        if (n >= 2 && ctxDone(ctx)) return echec(ctx.erreur());
        std::int64_t compteur = 0;
        signal(Progression{etapeTelechargement, 0, p.T, {}});
        const Progres progres = [&](std::int64_t d) {
            compteur += d;
            signal(Progression{etapeTelechargement, compteur, p.T, {}});
        };
        auto empreinte = recevoirEtHacher(*this, ctx, p.Chemin, p.T, archive, progres);
        if (empreinte) {
            if (*empreinte == p.H) {
                derniere.reset();
                break;
            }
            (void)plateforme::supprimer(archive);
            derniere = erreurArchiveCorrompue();
            continue;
        }
        derniere = empreinte.error();
        if (ctx.annule()) return echec(ctx.erreur());
    }
    if (derniere) return echec(*derniere);

    std::unordered_map<std::string_view, const maj::Fichier*> parChemin;
    parChemin.reserve(m.Fichiers.size());
    for (const auto& f : m.Fichiers) parChemin.emplace(f.C, &f);

    auto zip = ArchiveZip::ouvrir(archive);
    if (!zip) {
        (void)plateforme::supprimer(archive);
        return echec(erreurf("archive illisible : %w", zip.error()));
    }
    const std::string launcher = minuscules(NomLauncher);
    const auto& entrees = zip->Entrees();
    for (std::size_t i = 0; i < entrees.size(); ++i) {
        if (ctx.annule()) return echec(ctx.erreur());
        const EntreeZip& e = entrees[i];
        if (i % intervalleProgression == 0)
            signal(Progression{etapeInstallation, static_cast<std::int64_t>(i),
                               static_cast<std::int64_t>(entrees.size()), e.Nom});
        auto trouve = parChemin.find(e.Nom);
        if (trouve == parChemin.end()) continue;
        const maj::Fichier& f = *trouve->second;
        if (!CheminSur(e.Nom)) continue;
        const std::string nomMinuscule = minuscules(e.Nom);
        if (nomMinuscule == launcher || nomMinuscule == "kavri-etat.json") continue;
        if (e.Taille != f.T) continue;
        const std::string destination = local(f.C);
        // A file that the user may change is never overwritten.
        if (f.U && plateforme::existe(destination)) continue;

        Statut s = extraireEntree(*zip, e, f, destination);
        if (!s) {
            // The file stays as it was; the verification that follows plans it.
            if (s.error().est(ErrContenuDifferent())) continue;
            return echec(erreurf("%s : %w", f.C, s.error()));
        }
        if (auto info = plateforme::infoFichier(destination); info)
            etat.Fichiers[nomMinuscule] = EtatFichier{f.C, f.H, f.T, info->mtimeNs};
    }
    (void)ecrireEtat(etat);
    zip->fermer();
    (void)plateforme::supprimer(archive);
    return {};
}

}  // namespace kavri::maj
