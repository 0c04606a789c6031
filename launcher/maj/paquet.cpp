// The full-game package: the rule that decides when it is used, its
// download with attempts, and the unpacking of the manifest's files from it.
#include "maj/paquet.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/ecritures_en_cours.hpp"
#include "maj/hachage_differe.hpp"
#include "maj/reception.hpp"
#include "maj/zip.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichier_temporaire.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

using plateforme::FichierTemporaire;

constexpr std::size_t tentativesMax = 4;
constexpr std::size_t intervalleProgression = 200;
constexpr std::int64_t fichiersPourPaquet = 2000;
constexpr std::size_t tailleTampon = 256 * 1024;

const char* const etapeTelechargement = "Téléchargement du jeu complet…";
const char* const etapeInstallation = "Installation des fichiers…";

const Erreur& erreurArchiveCorrompue() {
    static const Erreur e("archive reçue corrompue (hash différent)");
    return e;
}

}  // namespace

const Erreur& ErrContenuDifferent() {
    static const Erreur e("contenu différent du manifeste");
    return e;
}

std::string nomArchive(const Paquet& p) { return "paquet-" + p.H.substr(0, 16) + ".zip"; }

bool PaquetUtile(const Manifeste& m, const Plan& plan) {
    if (!m.Paquet || plan.ATelecharger.empty()) return false;
    return static_cast<std::int64_t>(plan.ATelecharger.size()) >= fichiersPourPaquet || plan.Octets >= m.Paquet->T / 2;
}

namespace {

// An entry unpacked into its temporary, not checked yet.
struct EntreeDeballee {
    FichierTemporaire temporaire;
    std::int64_t octets = 0;  // bytes written
};

// The entry into a new temporary in `temporaires`, every byte written going
// through `sha` too.
template <class Hachage>
Resultat<EntreeDeballee> deballer(const std::string& temporaires, const ArchiveZip& archive, const EntreeZip& entree,
                                  const Objet& objet, const std::string& destination, Hachage& sha) {
    auto lecteur = archive.ouvrirEntree(entree);
    if (!lecteur) return echec(lecteur.error());
    if (std::string d = plateforme::dossierParent(destination); !d.empty())
        if (auto s = plateforme::creerDossiers(d); !s) return echec(s.error());
    auto temporaire = FichierTemporaire::creer(temporaires, objet.H.substr(0, 16) + "-", ".zip-ok");
    if (!temporaire) return echec(temporaire.error());

    // At most T + 1 bytes: one more than the manifest's size tells content
    // that is too long. The reader checks the CRC-32 at the entry's end,
    // which the last, empty read reaches.
    std::int64_t octets = 0;
    const std::int64_t limite = std::max<std::int64_t>(objet.T, 0) + 1;
    auto tampon = std::make_unique_for_overwrite<char[]>(tailleTampon);
    while (octets < limite) {
        std::size_t demande = static_cast<std::size_t>(std::min<std::int64_t>(limite - octets, tailleTampon));
        auto n = lecteur->lire(tampon.get(), demande);
        if (!n) return echec(n.error());
        if (*n == 0) break;
        sha.ajouter(tampon.get(), *n);
        if (auto e = temporaire->fichier().ecrire(tampon.get(), *n); !e) return echec(e.error());
        octets += static_cast<std::int64_t>(*n);
    }
    if (auto s = temporaire->fermer(); !s) return echec(s.error());
    return EntreeDeballee{std::move(*temporaire), octets};
}

// What `deballer` wrote, whose hash is `empreinte`, checked against `objet`
// and moved into place.
Statut placerEntree(EntreeDeballee& e, const Objet& objet, std::string_view empreinte, const std::string& destination) {
    if (e.octets != objet.T || empreinte != objet.H) return echec(ErrContenuDifferent());
    if (auto r = e.temporaire.deplacer(destination, remplacer); !r)
        return echec(erreurf("impossible de remplacer le fichier (le jeu est-il ouvert ?) : %w", r.error()));
    return {};
}

}  // namespace

Statut Client::extraireEntree(const ArchiveZip& archive, const EntreeZip& entree, const Objet& objet,
                              const std::string& destination) const {
    Sha256 sha;
    auto e = deballer(local("kavri-temp"), archive, entree, objet, destination, sha);
    if (!e) return echec(e.error());
    return placerEntree(*e, objet, sha.finirHex(), destination);
}

namespace {

// The package's download into `archive`.
Statut telechargerPaquet(const Client& client, const Contexte& ctx, const maj::Paquet& p, const std::string& archive) {
    // Resumed from what lies on disk, hashed as it arrives rather than read
    // again; no pause between the attempts.
    constexpr std::array<std::chrono::milliseconds, tentativesMax - 1> sansPause{};
    // A server whose package fails is asked again only once every other
    // one has failed too.
    SuiviServeurs suivi;
    const auto ecarter = [&](std::optional<Defaut> defaut) {
        if (!client.ecarter(suivi, defaut)) suivi = {};
    };
    return avecTentatives(ctx, sansPause, [&](int) -> Statut {
        std::int64_t compteur = 0;
        client.signal(Progression{TypeEtape::telechargementPaquet, etapeTelechargement, 0, p.T, {}});
        const Progres progres = [&](std::int64_t d) {
            compteur += d;
            client.signal(Progression{TypeEtape::telechargementPaquet, etapeTelechargement, compteur, p.T, {}});
        };
        auto empreinte = recevoirEtHacherEnParallele(client, ctx, p.Chemin, p.T, archive, progres, &suivi);
        if (!empreinte) {
            ecarter(std::nullopt);
            return echec(empreinte.error());
        }
        if (*empreinte != p.H) {
            ecarter(Defaut::refuse);
            (void)plateforme::supprimer(archive);
            return echec(erreurArchiveCorrompue());
        }
        return {};
    });
}

// Unpacks every file of the manifest that the archive holds and records it
// in `etat`, having first noted, in one save, those that no record vouches
// for. Each entry is hashed on a helper thread while the next one is
// unpacked: an entry is checked and placed once the next one is written (or
// the unpacking stops), with the same outcome as one entry after the other.
Statut deballerPaquet(const Client& client, const Contexte& ctx, const maj::Manifeste& m, const ArchiveZip& zip,
                      Etat& etat) {
    std::unordered_map<std::string_view, const maj::Fichier*> parChemin;
    parChemin.reserve(m.Fichiers.size());
    for (const auto& f : m.Fichiers) parChemin.emplace(f.C, &f);

    // The entry waiting for its hash, on the helper it did not leave free.
    struct EnAttente {
        EntreeDeballee deballee;
        const maj::Fichier* f;
        std::string destination;
        std::string nomMinuscule;
        HachageDiffere* sha;
    };
    HachageDiffere hachages[2];
    std::size_t libre = 0;  // the helper for the next entry
    std::optional<EnAttente> attente;
    const std::string temporaires = client.local("kavri-temp");

    // Checks and places the waiting entry, then records it.
    auto terminer = [&]() -> Statut {
        if (!attente) return {};
        EnAttente a = std::move(*attente);
        attente.reset();
        Statut s = placerEntree(a.deballee, *a.f, a.sha->finirHex(), a.destination);
        if (!s) {
            // The file stays as it was; the verification that follows plans
            // it for the file-by-file download.
            if (s.error().est(ErrContenuDifferent())) return {};
            return echec(erreurf("%s : %w", a.f->C, s.error()));
        }
        if (auto info = plateforme::infoFichier(a.destination); info)
            enregistrerPlace(etat, std::move(a.nomMinuscule), EtatFichier{a.f->C, a.f->H, a.f->T, info->mtimeNs});
        return {};
    };

    // The manifest's file that the entry `e` is unpacked to, if any, and its
    // key into `nomMinuscule`.
    const std::string launcher = minuscules(client.NomLauncher);
    auto cible = [&](const EntreeZip& e, std::string& nomMinuscule) -> const maj::Fichier* {
        auto trouve = parChemin.find(e.Nom);
        if (trouve == parChemin.end() || !CheminSur(e.Nom) || e.Taille != trouve->second->T) return nullptr;
        nomMinuscule = minuscules(e.Nom);
        if (nomMinuscule == launcher || fichierDuLauncher(nomMinuscule)) return nullptr;
        return trouve->second;
    };

    const auto& entrees = zip.Entrees();
    std::string nomMinuscule;
    bool notes = false;
    for (const EntreeZip& e : entrees)
        if (const maj::Fichier* f = cible(e, nomMinuscule)) notes |= noterEnCours(etat, *f);
    if (notes)
        if (auto s = client.ecrireEtat(etat); !s) return s;

    for (std::size_t i = 0; i < entrees.size(); ++i) {
        if (ctx.annule()) {
            if (auto s = terminer(); !s) return s;
            return echec(ctx.erreur());
        }
        const EntreeZip& e = entrees[i];
        if (i % intervalleProgression == 0)
            client.signal(Progression{TypeEtape::installationPaquet, etapeInstallation, static_cast<std::int64_t>(i),
                               static_cast<std::int64_t>(entrees.size()), e.Nom});
        const maj::Fichier* trouve = cible(e, nomMinuscule);
        if (!trouve) continue;
        const maj::Fichier& f = *trouve;
        std::string destination = client.local(f.C);
        // A file that the user may change is never overwritten; the waiting
        // entry may be that very file.
        if (f.U) {
            if (auto s = terminer(); !s) return s;
            if (plateforme::existe(destination)) continue;
        }

        HachageDiffere& sha = hachages[libre];
        auto deballee = deballer(temporaires, zip, e, f, destination, sha);
        // Whatever became of this entry, the one before it is settled first,
        // as it would have been before this one was read.
        if (auto s = terminer(); !s) return s;
        if (!deballee) {
            (void)sha.finirHex();  // drops what the failed entry had added
            // A damaged entry is left to the file-by-file download too: the
            // archive would give the same error at every run.
            if (deballee.error().est(ErrEntreeEndommagee())) continue;
            return echec(erreurf("%s : %w", f.C, deballee.error()));
        }
        attente.emplace(EnAttente{std::move(*deballee), &f, std::move(destination), std::move(nomMinuscule), &sha});
        libre = 1 - libre;
    }
    return terminer();
}

}  // namespace

Statut Client::InstallerPaquet(const Contexte& ctx, const maj::Manifeste& m, Etat& etat) const {
    if (!m.Paquet) return echec("le manifeste ne propose pas de paquet");
    const maj::Paquet& p = *m.Paquet;
    if (auto s = plateforme::creerDossiers(local("kavri-temp")); !s) return s;
    const std::string archive = local("kavri-temp/" + nomArchive(p));
    prevoir(p.T);
    if (auto s = telechargerPaquet(*this, ctx, p, archive); !s) return s;

    // The checked archive is deleted once unpacked, or when it cannot be
    // read; after any other failure it stays for the next run.
    auto possession = FichierTemporaire::adopter(archive);
    auto zip = ArchiveZip::ouvrir(archive);
    if (!zip) return echec(erreurf("archive illisible : %w", zip.error()));
    if (auto s = deballerPaquet(*this, ctx, m, *zip, etat); !s) {
        zip->fermer();
        (void)possession.garder();
        return s;
    }
    (void)ecrireEtat(etat);
    zip->fermer();  // before the deletion: Windows deletes no open file
    return {};
}

}  // namespace kavri::maj
