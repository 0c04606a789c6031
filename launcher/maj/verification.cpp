// Verification: compares the game folder with the manifest and plans what to
// download and delete. A normal start trusts a file the state vouches for
// from one lookup of its size and modification time; these lookups are
// nearly all it costs, so a few threads make them ahead of the loop. The
// full check hashes every file: several are hashed at once, ahead of the
// loop, which takes the hashes in manifest order.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "commun/parallele.hpp"
#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/ecritures_en_cours.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

// The lower-case key of a game path, into `cle` (its capacity is reused).
// ASCII paths, by far the most common, need no decoding.
void cleMinuscule(std::string& cle, std::string_view c) {
    cle.assign(c);
    for (char& o : cle) {
        if (static_cast<unsigned char>(o) >= 0x80) {
            cle = minuscules(c);
            return;
        }
        if (o >= 'A' && o <= 'Z') o = static_cast<char>(o + ('a' - 'A'));
    }
}

bool ignore(std::string_view cle, std::string_view launcher) { return cle == launcher || fichierDuLauncher(cle); }

// What one lookup found; `inconnu` where none was made (cancelled).
struct Constat {
    enum class Genre : std::uint8_t { inconnu, introuvable, fichier, dossier };
    Genre genre = Genre::inconnu;
    std::int64_t taille = 0;
    std::int64_t mtimeNs = 0;
};

Constat consulter(const std::string& chemin) {
    auto info = plateforme::infoFichier(chemin);
    if (!info) return {Constat::Genre::introuvable};
    return {info->dossier ? Constat::Genre::dossier : Constat::Genre::fichier, info->taille, info->mtimeNs};
}

unsigned travailleursDisponibles(unsigned maximum) {
    return std::clamp(std::thread::hardware_concurrency(), 1u, maximum);
}

// The lookups of every listed file, in slices handed out to a few workers
// (this thread among them): the system answers several lookups at once, and
// a warm start is little else. Where cancelled, lookups stay `inconnu`.
std::vector<Constat> consulterTous(const Contexte& ctx, std::string_view racine, const std::vector<Fichier>& fichiers) {
    constexpr std::size_t tranche = 256;
    std::vector<Constat> constats(fichiers.size());
    const std::size_t tranches = (fichiers.size() + tranche - 1) / tranche;
    (void)enParallele(ctx, travailleursDisponibles(8), tranches, [&](const Contexte&, std::size_t numero) -> Statut {
        std::string chemin;
        const std::size_t fin = std::min(fichiers.size(), (numero + 1) * tranche);
        for (std::size_t i = numero * tranche; i < fin; ++i) {
            plateforme::joindreChemin(chemin, racine, fichiers[i].C);
            constats[i] = consulter(chemin);
        }
        return {};
    });
    return constats;
}

// Hashes files in their given order on up to 8 workers, ahead of the one who
// takes the results in that same order. At most `avance` results wait to be
// taken, and each worker holds one buffer: memory stays bounded whatever the
// number of files.
class HachageAnticipe {
public:
    HachageAnticipe(const Contexte& ctx, std::vector<std::string> chemins)
        : travail_(ctx.enfant()), chemins_(std::move(chemins)), anneau_(avance) {
        pilote_ = std::jthread([this] {
            (void)enParallele(travail_, travailleursDisponibles(8), chemins_.size(),
                              [this](const Contexte& c, std::size_t k) { return hacher(c, k); });
        });
    }
    HachageAnticipe(const HachageAnticipe&) = delete;
    HachageAnticipe& operator=(const HachageAnticipe&) = delete;
    // Stops the workers not yet done and joins them.
    ~HachageAnticipe() {
        travail_.annuler();
        pilote_.join();
    }

    // The hash of the `pris_`-th file, once it is ready; the cancellation
    // error when the context is cancelled first.
    Resultat<Empreinte> prendre() {
        std::unique_lock verrou(mu_);
        std::optional<Resultat<Empreinte>>& case_ = anneau_[pris_ % avance];
        if (!travail_.attendreQue(verrou, cvPret_, [&] { return case_.has_value(); })) return echec(travail_.erreur());
        Resultat<Empreinte> r = std::move(*case_);
        case_.reset();
        ++pris_;
        cvPlace_.notify_all();
        return r;
    }

private:
    // Far enough ahead that the workers seldom wait for the loop, which then
    // finds most hashes ready without sleeping.
    static constexpr std::size_t avance = 1024;

    Statut hacher(const Contexte& c, std::size_t k) {
        {
            std::unique_lock verrou(mu_);
            if (!c.attendreQue(verrou, cvPlace_, [&] { return k < pris_ + avance; })) return echec(c.erreur());
        }
        Resultat<Empreinte> r = HashFichier(chemins_[k]);
        std::lock_guard verrou(mu_);
        anneau_[k % avance] = std::move(r);
        if (k == pris_) cvPret_.notify_one();  // only the loop waits there, and only for this one
        return {};
    }

    Contexte travail_;
    std::vector<std::string> chemins_;
    std::mutex mu_;  // guards `anneau_` and `pris_`
    std::condition_variable cvPret_;   // the loop waits for its next hash
    std::condition_variable cvPlace_;  // workers wait for room ahead of the loop
    std::vector<std::optional<Resultat<Empreinte>>> anneau_;  // result k in slot k % avance
    std::size_t pris_ = 0;
    std::jthread pilote_;
};

// The records no listed key found are to be deleted, except that a record
// filed under another key than its own path's (a state edited by hand, or
// written with other case rules) must not delete a path the manifest lists:
// that file would be lost after it was checked or placed. `listes` are the
// records found under a listed key.
std::vector<std::string> aSupprimer(const maj::Manifeste& m, const Etat& etat, std::vector<const EtatFichier*> listes) {
    std::vector<std::string> chemins;
    if (listes.size() == etat.Fichiers.size()) return chemins;  // every record is listed
    struct Candidat {
        std::string forme;  // lower-case form of its C
        const EtatFichier* r;
        bool liste = false;
    };
    std::sort(listes.begin(), listes.end(), std::less<>());
    std::vector<Candidat> formes;
    for (const auto& [k, r] : etat.Fichiers)
        if (!std::binary_search(listes.begin(), listes.end(), &r, std::less<>()))
            formes.push_back(Candidat{minuscules(r.C), &r});
    std::ranges::sort(formes, {}, &Candidat::forme);
    std::string cle;
    for (const Fichier& f : m.Fichiers) {
        cleMinuscule(cle, f.C);
        for (Candidat& c : std::ranges::equal_range(formes, cle, {}, &Candidat::forme)) c.liste = true;
    }
    for (const Candidat& c : formes)
        if (!c.liste && !fichierDuLauncher(c.forme)) chemins.push_back(c.r->C);
    std::sort(chemins.begin(), chemins.end());
    return chemins;
}

// The files the full check hashes, in manifest order: those present with
// the listed size, neither skipped nor kept as the user changed them; of
// `tailleMin` bytes or more. The loop of `Verifier` decides the same way,
// from the same lookups.
std::vector<std::size_t> aHacherEnEntier(const maj::Manifeste& m, const std::vector<Constat>& constats,
                                         std::string_view launcher, std::int64_t tailleMin = 0) {
    std::vector<std::size_t> indices;
    std::string cle;
    for (std::size_t i = 0; i < m.Fichiers.size(); ++i) {
        const Fichier& f = m.Fichiers[i];
        if (constats[i].genre != Constat::Genre::fichier || f.U || constats[i].taille != f.T ||
            constats[i].taille < tailleMin)
            continue;
        cleMinuscule(cle, f.C);
        if (!ignore(cle, launcher)) indices.push_back(i);
    }
    return indices;
}

using Dictionnaire = decltype(Etat::Fichiers);

// The record under `cle`. Manifest and state usually come in the same order:
// the record after `precedent`, the last one found, is tried before a search
// of the whole dictionary.
Dictionnaire::iterator chercherEnregistrement(Dictionnaire& d, Dictionnaire::iterator precedent,
                                              const std::string& cle) {
    if (precedent != d.end() && std::next(precedent) != d.end() && std::next(precedent)->first == cle)
        return std::next(precedent);
    return d.find(std::string_view(cle));
}

// Files from this size on that a normal start has to hash (no record vouches
// for them: a new release changed them, or they changed on the disk) are
// hashed ahead on the workers as the full check's are; smaller ones, which
// a start of many small files holds, cost no lookup ahead.
constexpr std::int64_t tailleHacheeEnAvance = 1 << 20;

// Whether the record of `f` (the loop finds the same one) vouches for the
// file found as `c`.
bool garanti(const Dictionnaire& d, Dictionnaire::const_iterator& precedent, const Fichier& f, const Constat& c,
             std::string& cle) {
    cleMinuscule(cle, f.C);
    auto r = precedent != d.end() && std::next(precedent) != d.end() && std::next(precedent)->first == cle
                 ? std::next(precedent)
                 : d.find(std::string_view(cle));
    if (r == d.end()) return false;
    precedent = r;
    return r->second.H == f.H && r->second.T == c.taille && r->second.Mtime == c.mtimeNs;
}

// The hashes the verification asks for, in manifest order: those of the full
// check, and the large ones of a normal start, come from the workers that
// made them ahead; the others are made here.
class Empreintes {
public:
    Empreintes(const Contexte& ctx, const Client& client, const maj::Manifeste& m, const std::vector<Constat>& constats,
               bool complet, std::string_view launcher, const Dictionnaire& enregistrements) {
        aHacher_ = aHacherEnEntier(m, constats, launcher, complet ? 0 : tailleHacheeEnAvance);
        if (!complet) {
            auto precedent = enregistrements.end();
            std::string cle;
            std::erase_if(aHacher_, [&](std::size_t i) {
                return garanti(enregistrements, precedent, m.Fichiers[i], constats[i], cle);
            });
        }
        if (aHacher_.empty()) return;
        std::vector<std::string> chemins;
        chemins.reserve(aHacher_.size());
        for (std::size_t i : aHacher_) chemins.push_back(client.local(m.Fichiers[i].C));
        anticipe_.emplace(ctx, std::move(chemins));
    }

    // The hash of the manifest's file `i`, which lies at `chemin`.
    Resultat<Empreinte> de(std::size_t i, const std::string& chemin) {
        if (prochain_ < aHacher_.size() && aHacher_[prochain_] == i) {
            ++prochain_;
            return anticipe_->prendre();
        }
        return HashFichier(chemin);
    }

private:
    std::vector<std::size_t> aHacher_;  // manifest indices, ascending
    std::size_t prochain_ = 0;          // in `aHacher_`
    std::optional<HachageAnticipe> anticipe_;
};

}  // namespace

Resultat<Plan> Client::Verifier(const Contexte& ctx, const maj::Manifeste& m, Etat& etat, bool complet) const {
    Plan plan;
    Planification planification(plan);  // it views the manifest's hashes
    const std::string launcher = minuscules(NomLauncher);
    const auto n = static_cast<std::int64_t>(m.Fichiers.size());
    // What an unfinished run may have placed is checked as recorded files are.
    if (auto s = reconnaitreEnCours(ctx, *this, etat, launcher); !s) return echec(s.error());

    // The records found under a listed key: the others are the deletions.
    // The manifest has no two entries with one key, so each appears once.
    std::vector<const EtatFichier*> listes;
    listes.reserve(std::min(m.Fichiers.size(), etat.Fichiers.size()));

    std::string cle, chemin;
    Progression rapport{TypeEtape::verification, "Vérification des fichiers…", 0, n, {}};
    Dictionnaire::iterator precedent = etat.Fichiers.end();
    const std::vector<Constat> constats = consulterTous(ctx, Racine, m.Fichiers);
    Empreintes empreintes(ctx, *this, m, constats, complet, launcher, etat.Fichiers);

    for (std::int64_t i = 0; i < n; ++i) {
        if (ctx.annule()) return echec(ctx.erreur());
        const Fichier& f = m.Fichiers[static_cast<std::size_t>(i)];
        cleMinuscule(cle, f.C);

        auto enregistrement = chercherEnregistrement(etat.Fichiers, precedent, cle);
        if (enregistrement != etat.Fichiers.end()) {
            listes.push_back(&enregistrement->second);
            precedent = enregistrement;
        }

        if (ignore(cle, launcher)) continue;
        if (Signal) {
            rapport.Fait = i;
            rapport.Fichier.assign(f.C);
            Signal(rapport);
        }

        Constat info = constats[static_cast<std::size_t>(i)];
        if (info.genre == Constat::Genre::inconnu) {
            plateforme::joindreChemin(chemin, Racine, f.C);
            info = consulter(chemin);
        }
        if (info.genre == Constat::Genre::dossier)
            return echec(erreurf("%s est un dossier, un fichier était attendu", f.C));
        if (info.genre != Constat::Genre::fichier) {
            planification.prevoir(f);
            continue;
        }
        if (f.U) continue;  // present: kept as it is, whatever it holds
        if (info.taille != f.T) {
            planification.prevoir(f);
            continue;
        }
        if (!complet && enregistrement != etat.Fichiers.end()) {
            const EtatFichier& r = enregistrement->second;
            if (r.H == f.H && r.T == info.taille && r.Mtime == info.mtimeNs) continue;
        }

        plateforme::joindreChemin(chemin, Racine, f.C);
        auto empreinte = empreintes.de(static_cast<std::size_t>(i), chemin);
        if (!empreinte) {
            if (ctx.annule()) return echec(ctx.erreur());
            return echec(erreurf("lecture de %s : %w", f.C, empreinte.error()));
        }
        if (empreinte->H != f.H) {
            planification.prevoir(f);
            continue;
        }
        EtatFichier neuf{f.C, std::move(empreinte->H), info.taille, info.mtimeNs};
        if (enregistrement != etat.Fichiers.end()) {
            enregistrement->second = std::move(neuf);
        } else {
            enregistrement = etat.Fichiers.emplace(cle, std::move(neuf)).first;
            listes.push_back(&enregistrement->second);
            precedent = enregistrement;
        }
    }

    // Each report names the entry about to be checked: one more tells that
    // the last one is done, whether or not it was skipped.
    if (Signal && n > 0) {
        rapport.Fait = n;
        rapport.Fichier.clear();
        Signal(rapport);
    }

    plan.ASupprimer = aSupprimer(m, etat, std::move(listes));
    return plan;
}

}  // namespace kavri::maj
