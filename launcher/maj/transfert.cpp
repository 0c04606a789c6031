// One object from the server to its place in the game folder: the resumable
// transfer, the check (gunzip, size and SHA-256 in one pass), the attempts,
// the local copies for files that share an object, and the replacement by
// rename.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "commun/flux_zlib.hpp"
#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/hachage_differe.hpp"
#include "maj/morceaux/plages.hpp"
#include "maj/paquet.hpp"
#include "maj/reception.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichier_temporaire.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

using FichierDisque = plateforme::Fichier;
using plateforme::FichierTemporaire;

// One buffer of this size per transfer, per check and per copy.
constexpr std::size_t tailleTampon = 256 * 1024;

std::unique_ptr<char[]> nouveauTampon() { return std::make_unique_for_overwrite<char[]>(tailleTampon); }

void rapporter(const Progres& progres, std::int64_t delta) {
    if (progres) progres(delta);
}

Statut creerParent(const std::string& chemin) {
    std::string dossier = plateforme::dossierParent(chemin);
    if (dossier.empty()) return {};
    return plateforme::creerDossiers(dossier);
}

Erreur erreurRemplacement(const Erreur& cause) {
    return erreurf("impossible de remplacer le fichier (le jeu est-il ouvert ?) : %w", cause);
}

const Erreur& erreurTropDeDonnees() {
    static const Erreur e("le serveur envoie plus de données que prévu");
    return e;
}

const Erreur& erreurCorrompu() {
    static const Erreur e("fichier reçu corrompu (hash différent), il sera retéléchargé");
    return e;
}

// zlib's own words, behind a French lead.
Erreur erreurZlib(int code, const char* message) {
    const char* detail = message != nullptr ? message : zError(code);
    switch (code) {
        case Z_DATA_ERROR: return erreurf("données gzip invalides (%s)", detail);
        case Z_MEM_ERROR: return Erreur("mémoire insuffisante pour la décompression");
        default: return erreurf("erreur de décompression gzip %d (%s)", code, detail);
    }
}

Erreur erreurGzipTronque() { return Erreur("données gzip tronquées"); }

// A gzip reader over an open file: every member of the stream, to its end.
class LecteurGzip {
public:
    LecteurGzip(FichierDisque& entree, char* tampon) : entree_(entree), tampon_(tampon) {}

    // Reads up to the end of the first member's header; what it already
    // decompressed on the way is handed out by the first `lire`.
    Statut ouvrir(char* sortie, std::size_t taille) {
        auto flux = FluxInflate::ouvrir(CadreZlib::gzip);
        if (!flux) return echec(flux.error());
        flux_.emplace(std::move(*flux));
        if (auto s = flux_->suivreEntete(); !s) return s;
        sortie_ = sortie;
        taille_ = taille;
        flux_->sortie(sortie_, taille_);
        while (!flux_->enteteLu() && !fini_) {
            if (auto s = avancer(); !s) return s;
        }
        if (!flux_->enteteLu()) return echec(erreurGzipTronque());
        return {};
    }

    // The next decompressed bytes, in the caller's output buffer given to
    // `ouvrir`; 0 once the last member has ended with the file.
    Resultat<std::size_t> lire() {
        std::size_t produit = taille_ - flux_->sortieRestante();
        while (produit == 0 && !fini_) {
            if (auto s = avancer(); !s) return echec(s.error());
            produit = taille_ - flux_->sortieRestante();
        }
        flux_->sortie(sortie_, taille_);
        return produit;
    }

private:
    // Reads more input when the last was used up and the file has not ended.
    Statut remplir() {
        if (flux_->entreeRestante() == 0 && !finEntree_) {
            auto n = entree_.lire(tampon_, tailleTampon);
            if (!n) return echec(n.error());
            if (*n == 0) finEntree_ = true;
            flux_->entree(tampon_, *n);
        }
        return {};
    }

    // One inflate step, refilling the input first when it ran dry.
    Statut avancer() {
        if (auto s = remplir(); !s) return s;
        if (flux_->entreeRestante() == 0 && finEntree_) {
            // The file ended inside a member (a complete stream ends in
            // `fini_` without coming here).
            return echec(erreurGzipTronque());
        }
        int r = flux_->inflate();
        if (r == Z_STREAM_END) {
            // Another member may follow: the stream is read to its end.
            if (auto s = remplir(); !s) return s;
            if (flux_->entreeRestante() == 0) {
                fini_ = true;
                return {};
            }
            return flux_->recommencer();
        }
        if (r == Z_OK) return {};
        if (r == Z_BUF_ERROR) {
            // No progress with input present and room for output cannot
            // happen; with no input left the stream is cut short.
            if (flux_->entreeRestante() == 0 && finEntree_) return echec(erreurGzipTronque());
            return {};
        }
        return echec(erreurZlib(r, flux_->message()));
    }

    FichierDisque& entree_;
    char* tampon_;
    char* sortie_ = nullptr;
    std::size_t taille_ = 0;
    std::optional<FluxInflate> flux_;
    bool finEntree_ = false;
    bool fini_ = false;
};

// What a copy wrote: the number of bytes and their hash.
struct Copie {
    std::int64_t octets = 0;
    std::string h;
};

// Copies at most `t` + 1 bytes of the content into `sortie`, hashing them in
// the same pass; `lire`(n) gives up to n bytes, none at the end.
template <class Lire>
Resultat<Copie> copierEtHacher(Lire&& lire, FichierDisque& sortie, std::int64_t t) {
    Sha256 sha;
    Copie c;
    const std::int64_t limite = std::max<std::int64_t>(t, 0) + 1;
    while (c.octets < limite) {
        auto morceau = lire(static_cast<std::size_t>(std::min<std::int64_t>(limite - c.octets, tailleTampon)));
        if (!morceau) return echec(morceau.error());
        auto [donnees, n] = *morceau;
        if (n == 0) break;
        sha.ajouter(donnees, n);
        if (auto e = sortie.ecrire(donnees, n); !e) return echec(e.error());
        c.octets += static_cast<std::int64_t>(n);
    }
    c.h = sha.finirHex();
    return c;
}

// Writes the body into `fichier` and counts it into `present`, hashing it
// into `sha` when given; more than `attendu` bytes in all fails with
// `erreurTropDeDonnees`. `Hachage` is `Sha256` or `HachageDiffere`.
template <class Hachage>
Statut ecrireCorps(plateforme::ReponseHttp& corps, FichierDisque& fichier, std::int64_t& present,
                   std::int64_t attendu, const Progres& progres, char* tampon, Hachage* sha) {
    for (;;) {
        auto n = corps.lire(tampon, tailleTampon);
        if (!n) return echec(n.error());
        if (*n == 0) return {};
        present += static_cast<std::int64_t>(*n);
        if (present > attendu) return echec(erreurTropDeDonnees());
        if (auto e = fichier.ecrire(tampon, *n); !e) return e;
        if (sha) sha->ajouter(tampon, *n);
        rapporter(progres, static_cast<std::int64_t>(*n));
    }
}

// Hashes the first `octets` bytes of the file `chemin` into `sha`.
template <class Hachage>
Statut hacherDebut(const std::string& chemin, std::int64_t octets, Hachage& sha, char* tampon) {
    auto fichier = FichierDisque::ouvrir(chemin, FichierDisque::Mode::lecture);
    if (!fichier) return echec(fichier.error());
    for (std::int64_t lus = 0; lus < octets;) {
        auto n = fichier->lire(tampon, static_cast<std::size_t>(std::min<std::int64_t>(octets - lus, tailleTampon)));
        if (!n) return echec(n.error());
        if (*n == 0) break;  // a file cut meanwhile fails the caller's hash check
        sha.ajouter(tampon, *n);
        lus += static_cast<std::int64_t>(*n);
    }
    return fichier->fermer();
}

// The resumable transfer of `attendu` bytes into `chemin`; with `sha`, every
// byte that the file holds at the end goes through it, in file order. With
// `suivi`, the requests go through it (`Client::get`). An object larger than
// `Client::TailleTranche` comes in closed ranges of that size, each written
// on to the file as it arrives; a server that answers one of them with the
// whole object (200) fails it at once, as its body is too large to read.
template <class Hachage>
Statut transferer(const Client& client, const Contexte& ctx, std::string_view cheminServeur, std::int64_t attendu,
                  const std::string& chemin, const Progres& progres, Hachage* sha, SuiviServeurs* suivi) {
    std::int64_t present = 0;
    if (auto info = plateforme::infoFichier(chemin); info && !info->dossier) present = info->taille;
    if (present > attendu) {
        (void)plateforme::supprimer(chemin);
        present = 0;
    }
    auto tampon = nouveauTampon();
    // What an earlier run left complete is taken as it is.
    if (present == attendu && attendu > 0) {
        if (sha)
            if (auto s = hacherDebut(chemin, present, *sha, tampon.get()); !s) return s;
        rapporter(progres, attendu);
        return {};
    }
    if (attendu == 0) return plateforme::ecrireFichier(chemin, {});

    const std::int64_t tranche = std::max<std::int64_t>(client.TailleTranche, 1);
    const bool enTranches = attendu > tranche;
    if (enTranches && suivi) suivi->plages = true;  // servers that ignore ranges cannot give it
    // What the file held before the first response, hashed and reported
    // once that response shows it is continued.
    bool debutCompte = false;
    while (present < attendu) {
        const std::int64_t fin = enTranches ? std::min(present + tranche, attendu) : attendu;
        const std::int64_t dernier = enTranches ? fin - 1 : -1;
        if (enTranches && !client.plagesServies())
            return echec(erreurf("%s : %w ; l'objet (%d octets) ne peut venir qu'en tranches de %d octets au plus",
                                 cheminServeur, ErrPlagesIgnorees(), attendu, tranche));
        auto reponse = suivi ? client.get(ctx, cheminServeur, present, *suivi, dernier)
                             : client.get(ctx, cheminServeur, present, dernier);
        if (!reponse) return echec(reponse.error());
        plateforme::ReponseHttp& corps = **reponse;

        FichierDisque::Mode mode = FichierDisque::Mode::ajout;
        if (corps.statut() == 206) {
            if (!debutCompte && present > 0) {
                if (sha)
                    if (auto s = hacherDebut(chemin, present, *sha, tampon.get()); !s) return s;
                rapporter(progres, present);
            }
        } else if (enTranches) {
            return echec(erreurf("%s : %w ; l'objet (%d octets) ne peut venir qu'en tranches de %d octets au plus",
                                 cheminServeur, ErrPlagesIgnorees(), attendu, tranche));
        } else {
            // The server sends the whole object: it is written from the start.
            present = 0;
            mode = FichierDisque::Mode::creerTronquer;
        }
        debutCompte = true;
        auto fichier = FichierTemporaire::ouvrir(chemin, mode);
        if (!fichier) return echec(fichier.error());
        Statut s = ecrireCorps(corps, fichier->fichier(), present, fin, progres, tampon.get(), sha);
        // An oversized body is dropped with its file; anything else received is
        // kept for the next attempt to resume.
        if (!s && s.error().est(erreurTropDeDonnees())) return s;
        if (auto f = fichier->garder(); !f && s) s = f;
        if (s && present != fin) s = echec(erreurf("téléchargement incomplet (%d/%d octets)", present, attendu));
        if (!s) return s;
    }
    return {};
}

}  // namespace

Resultat<std::string> recevoirEtHacher(const Client& client, const Contexte& ctx, std::string_view cheminServeur,
                                       std::int64_t taille, const std::string& chemin, const Progres& progres,
                                       SuiviServeurs* suivi) {
    Sha256 sha;
    if (auto s = transferer(client, ctx, cheminServeur, taille, chemin, progres, &sha, suivi); !s)
        return echec(s.error());
    return sha.finirHex();
}

Resultat<std::string> recevoirEtHacherEnParallele(const Client& client, const Contexte& ctx,
                                                  std::string_view cheminServeur, std::int64_t taille,
                                                  const std::string& chemin, const Progres& progres,
                                                  SuiviServeurs* suivi) {
    HachageDiffere sha;
    if (auto s = transferer(client, ctx, cheminServeur, taille, chemin, progres, &sha, suivi); !s)
        return echec(s.error());
    return sha.finirHex();
}

Statut Client::recevoir(const Contexte& ctx, const Objet& objet, const std::string& chemin, const Progres& progres,
                        SuiviServeurs* suivi) const {
    return recevoirChemin(ctx, objet.CheminObjet(), objet, chemin, progres, suivi);
}

Statut Client::recevoirChemin(const Contexte& ctx, std::string_view cheminServeur, const Objet& objet,
                              const std::string& chemin, const Progres& progres, SuiviServeurs* suivi) const {
    return transferer(*this, ctx, cheminServeur, objet.TailleTelechargee(), chemin, progres,
                      static_cast<Sha256*>(nullptr), suivi);
}

namespace {

// What a failed transfer of an object says of the server's content: too
// many bytes, a whole body that fails its check (unless the disk failed it),
// or the whole file for a slice of it. Other failures of the body were told
// by its reads.
std::optional<Defaut> defautDuContenu(const Erreur& erreur, bool entier) {
    if (erreur.est(erreurTropDeDonnees())) return Defaut::refuse;
    if (erreur.est(ErrPlagesIgnorees())) return Defaut::sansPlages;
    if (entier && !erreur.codeSysteme()) return Defaut::refuse;
    return std::nullopt;
}

}  // namespace

std::string nomRecu(const Objet& objet) { return objet.H + ".part"; }

std::string nomAssemble(const Objet& objet) { return objet.H + ".pret"; }

Statut placerAssemble(const std::string& pret, const Objet& objet, const std::string& destination) {
    auto empreinte = HashFichier(pret);
    if (!empreinte) return echec(empreinte.error());
    FichierTemporaire fichier = FichierTemporaire::adopter(pret);  // deleted unless placed
    if (empreinte->Octets != objet.T || empreinte->H != objet.H)
        return echec(Erreur(erreurCorrompu().texte(), ErrContenuDifferent()));
    return placerVerifie(fichier, destination);
}

namespace {

// Writes at most `T` + 1 bytes that `lire` gives into a new `sortie`, hashing
// them in the same pass; the output is kept only when it holds exactly the
// content of `objet`.
template <class Lire>
Resultat<FichierTemporaire> ecrireVerifie(Lire&& lire, const std::string& sortie, const Objet& objet) {
    auto fichier = FichierTemporaire::ouvrir(sortie, FichierDisque::Mode::creerTronquer);
    if (!fichier) return echec(fichier.error());
    auto copie = copierEtHacher(lire, fichier->fichier(), objet.T);
    if (!copie) return echec(copie.error());
    if (auto f = fichier->fermer(); !f) return echec(f.error());
    if (copie->octets != objet.T || copie->h != objet.H) return echec(erreurCorrompu());
    return fichier;
}

// `extraire`, the output owned by the caller: it is deleted when dropped.
Resultat<FichierTemporaire> extraireVerifie(const std::string& recu, const std::string& sortie, const Objet& objet) {
    auto entree = FichierDisque::ouvrir(recu, FichierDisque::Mode::lecture);
    if (!entree) return echec(entree.error());
    auto tamponEntree = nouveauTampon();

    if (objet.Z <= 0) {
        // Stored raw: the received file is the content. It is hashed where
        // it lies and renamed into the output once it passed, which spares
        // writing every byte a second time.
        Sha256 sha;
        std::int64_t octets = 0;
        const std::int64_t limite = std::max<std::int64_t>(objet.T, 0) + 1;
        while (octets < limite) {
            std::size_t demande = static_cast<std::size_t>(std::min<std::int64_t>(limite - octets, tailleTampon));
            auto n = entree->lire(tamponEntree.get(), demande);
            if (!n) return echec(n.error());
            if (*n == 0) break;
            sha.ajouter(tamponEntree.get(), *n);
            octets += static_cast<std::int64_t>(*n);
        }
        (void)entree->fermer();
        if (octets != objet.T || sha.finirHex() != objet.H) {
            (void)plateforme::supprimer(sortie);  // an earlier attempt's output
            return echec(erreurCorrompu());
        }
        if (plateforme::renommer(recu, sortie)) return FichierTemporaire::adopter(sortie);
        // The output may lie on another volume (the launcher's own folder,
        // away from the game folder): copy it there instead.
        auto copie = FichierDisque::ouvrir(recu, FichierDisque::Mode::lecture);
        if (!copie) return echec(copie.error());
        auto lire = [&](std::size_t demande) -> Resultat<std::pair<const char*, std::size_t>> {
            auto n = copie->lire(tamponEntree.get(), std::min(demande, tailleTampon));
            if (!n) return echec(n.error());
            return std::pair<const char*, std::size_t>(tamponEntree.get(), *n);
        };
        return ecrireVerifie(lire, sortie, objet);
    }

    auto tamponSortie = nouveauTampon();
    LecteurGzip gzip(*entree, tamponEntree.get());
    if (auto s = gzip.ouvrir(tamponSortie.get(), tailleTampon); !s)
        return echec(erreurf("archive corrompue : %w", s.error()));

    // The reader fills the output buffer; at most `demande` bytes of it are
    // taken at a time, the rest waits for the next round.
    std::size_t debut = 0, fin = 0;
    auto lire = [&](std::size_t demande) -> Resultat<std::pair<const char*, std::size_t>> {
        if (debut == fin) {
            auto n = gzip.lire();
            if (!n) return echec(n.error());
            debut = 0;
            fin = *n;
        }
        std::size_t k = std::min(demande, fin - debut);
        const char* p = tamponSortie.get() + debut;
        debut += k;
        return std::pair<const char*, std::size_t>(p, k);
    };
    return ecrireVerifie(lire, sortie, objet);
}

}  // namespace

Statut extraire(const std::string& recu, const std::string& sortie, const Objet& objet) {
    auto verifie = extraireVerifie(recu, sortie, objet);
    if (!verifie) return echec(verifie.error());
    return verifie->garder();
}

Statut remplacer(const std::string& source, const std::string& cible) {
    auto r = plateforme::renommer(source, cible);
    if (r) return r;
    // Without a source, making room would only lose the target.
    if (auto s = plateforme::infoFichier(source); !s && plateforme::estAbsent(s.error())) return r;
    if (auto info = plateforme::infoFichier(cible); info && info->lectureSeule && !info->dossier) {
        if (plateforme::changerMode(cible, 0644)) {
            r = plateforme::renommer(source, cible);
            if (r) return r;
        }
    }
    if (auto s = plateforme::supprimer(cible); !s && !plateforme::estAbsent(s.error())) return r;
    return plateforme::renommer(source, cible);
}

namespace {

// Hashes the content of the received gzip file `recu` without writing it
// anywhere: it must hold exactly the content of `objet`.
Statut controlerGzip(const std::string& recu, const Objet& objet) {
    auto entree = FichierDisque::ouvrir(recu, FichierDisque::Mode::lecture);
    if (!entree) return echec(entree.error());
    auto tamponEntree = nouveauTampon();
    auto tamponSortie = nouveauTampon();
    LecteurGzip gzip(*entree, tamponEntree.get());
    if (auto s = gzip.ouvrir(tamponSortie.get(), tailleTampon); !s)
        return echec(erreurf("archive corrompue : %w", s.error()));
    Sha256 sha;
    std::int64_t octets = 0;
    while (octets <= objet.T) {
        auto n = gzip.lire();
        if (!n) return echec(n.error());
        if (*n == 0) break;
        sha.ajouter(tamponSortie.get(), *n);
        octets += static_cast<std::int64_t>(*n);
    }
    if (octets != objet.T || sha.finirHex() != objet.H) return echec(erreurCorrompu());
    return {};
}

// Fetches `objet` into its received file `recu`, then `controler`(the hash of
// a raw object computed on the way, or null for a gzipped one) checks it;
// up to 4 attempts. One attempt asks each server at most once: one that
// fails the object (a cut or stalled transfer, content that fails the
// check) is left and the next one is asked at once; the pauses come between
// attempts. A failed transfer keeps what it received, for the next attempt
// to resume; a received object that fails the check is fetched again from
// the start.
template <class Controle>
auto recevoirControle(const Client& client, const Contexte& ctx, const Objet& objet, const std::string& recu,
                      const Progres& progres, Controle&& controler) -> decltype(controler(nullptr)) {
    using Issue = decltype(controler(nullptr));
    // What the current attempt has reported, taken back before the next one.
    std::int64_t rapporte = 0;
    const Progres relais = [&](std::int64_t d) {
        rapporte += d;
        rapporter(progres, d);
    };
    // (n - 1)^2 units before attempt n.
    const std::chrono::milliseconds unite = client.UnitePauseTentatives;
    const std::array pauses{unite, unite * 4, unite * 9};
    bool entier = false;  // the last transfer was complete: a failure is then its content's
    const auto essai = [&](SuiviServeurs& suivi) -> Issue {
        rapporter(progres, -rapporte);
        rapporte = 0;
        entier = false;
        auto ok = [&]() -> Issue {
            if (objet.Z > 0) {
                if (auto s = transferer(client, ctx, objet.CheminObjet(), objet.TailleTelechargee(), recu, relais,
                                        static_cast<Sha256*>(nullptr), &suivi);
                    !s)
                    return echec(s.error());
                entier = true;
                return controler(nullptr);
            }
            auto empreinte = recevoirEtHacher(client, ctx, objet.CheminObjet(), objet.T, recu, relais, &suivi);
            if (!empreinte) return echec(empreinte.error());
            entier = true;
            return controler(&*empreinte);
        }();
        if (!ok && entier) (void)plateforme::supprimer(recu);
        return ok;
    };
    return avecTentatives(ctx, pauses, [&](int) -> Issue {
        SuiviServeurs suivi;
        for (;;) {
            auto ok = essai(suivi);
            if (ok || ctx.annule() || !client.ecarter(suivi, defautDuContenu(ok.error(), entier))) return ok;
        }
    });
}

}  // namespace

Statut Client::telecharger(const Contexte& ctx, const Objet& objet, const std::string& destination,
                           const Progres& progres) const {
    const std::string recu = local("kavri-temp/" + nomRecu(objet));
    const std::string verifie = local("kavri-temp/" + objet.H + ".ok");
    // A raw object is hashed as it arrives; once it passed, the received
    // file is the checked content: it goes into place from where it lies,
    // in one rename.
    auto place = recevoirControle(*this, ctx, objet, recu, progres,
                                  [&](const std::string* empreinte) -> Resultat<FichierTemporaire> {
                                      if (!empreinte) return extraireVerifie(recu, verifie, objet);
                                      if (*empreinte != objet.H) return echec(erreurCorrompu());
                                      return FichierTemporaire::adopter(recu);
                                  });
    if (!place) return echec(place.error());

    if (objet.Z > 0) (void)plateforme::supprimer(recu);
    return placerVerifie(*place, destination);
}

Statut Client::prelever(const Contexte& ctx, const Objet& objet, const Progres& progres) const {
    const std::string recu = local("kavri-temp/" + nomRecu(objet));
    return recevoirControle(*this, ctx, objet, recu, progres, [&](const std::string* empreinte) -> Statut {
        if (!empreinte) return controlerGzip(recu, objet);
        if (*empreinte != objet.H) return echec(erreurCorrompu());
        return {};
    });
}

Statut placerVerifie(FichierTemporaire& verifie, const std::string& destination) {
    if (auto d = creerParent(destination); !d) return d;
    if (auto r = verifie.deplacer(destination, remplacer); !r) return echec(erreurRemplacement(r.error()));
    return {};
}

Statut Client::dupliquer(const std::string& chef, const maj::Fichier& fichier) const {
    const std::string destination = local(fichier.C);
    if (auto d = creerParent(destination); !d) return d;
    auto copie = FichierTemporaire::creer(local("kavri-temp"), fichier.H.substr(0, 16) + "-", ".copie");
    if (!copie) return echec(copie.error());

    auto source = FichierDisque::ouvrir(chef, FichierDisque::Mode::lecture);
    if (!source) return echec(source.error());
    auto tampon = nouveauTampon();
    for (;;) {
        auto n = source->lire(tampon.get(), tailleTampon);
        if (!n) return echec(n.error());
        if (*n == 0) break;
        if (auto e = copie->fichier().ecrire(tampon.get(), *n); !e) return e;
    }
    if (auto f = copie->fermer(); !f) return f;
    if (auto info = plateforme::infoFichier(copie->chemin()); !info || info->taille != fichier.T)
        return echec(Erreur("copie incomplète"));
    if (auto r = copie->deplacer(destination, remplacer); !r) return echec(erreurRemplacement(r.error()));
    return {};
}

}  // namespace kavri::maj
