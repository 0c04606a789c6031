// Verification: compares the game folder with the manifest and plans what to
// download and delete. A normal start trusts a file the state vouches for
// from one lookup of its size and modification time; these lookups are
// nearly all it costs, so a few threads make them ahead of the loop.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "commun/texte.hpp"
#include "maj/client.hpp"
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

bool ignore(std::string_view cle, std::string_view launcher) {
    return cle == launcher || cle == "kavri-etat.json" || cle.starts_with("kavri-temp/");
}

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

// The lookups of every listed file, in slices handed out to this thread and
// a few helpers: the system answers several lookups at once, and a warm
// start is little else. Without helpers (none could start, or few files)
// this thread does them all.
std::vector<Constat> consulterTous(const Contexte& ctx, std::string_view racine, const std::vector<Fichier>& fichiers) {
    constexpr std::size_t tranche = 256;
    constexpr unsigned aidesMax = 7;
    std::vector<Constat> constats(fichiers.size());
    std::atomic<std::size_t> suivant{0};
    auto travail = [&] {
        std::string chemin;
        for (;;) {
            if (ctx.annule()) return;
            const std::size_t debut = suivant.fetch_add(tranche, std::memory_order_relaxed);
            if (debut >= fichiers.size()) return;
            const std::size_t fin = std::min(fichiers.size(), debut + tranche);
            for (std::size_t i = debut; i < fin; ++i) {
                plateforme::joindreChemin(chemin, racine, fichiers[i].C);
                constats[i] = consulter(chemin);
            }
        }
    };
    const std::size_t tranches = (fichiers.size() + tranche - 1) / tranche;
    const unsigned coeurs = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t aides = std::min<std::size_t>({coeurs - 1, aidesMax, tranches > 0 ? tranches - 1 : 0});
    std::vector<std::jthread> threads;
    try {
        threads.reserve(aides);
        for (std::size_t k = 0; k < aides; ++k) threads.emplace_back(travail);
    } catch (const std::system_error&) {
        // fewer helpers: the slices left are done by the others
    }
    travail();
    for (auto& t : threads) t.join();
    return constats;
}

}  // namespace

Resultat<Plan> Client::Verifier(const Contexte& ctx, const maj::Manifeste& m, Etat& etat, bool complet) const {
    using Dictionnaire = decltype(etat.Fichiers);
    Plan plan;
    std::unordered_set<std::string_view> hashesPrevus;  // views of the manifest's hashes
    const std::string launcher = minuscules(NomLauncher);
    const auto n = static_cast<std::int64_t>(m.Fichiers.size());

    // The records found under a listed key: the others are the deletions.
    // The manifest has no two entries with one key, so each appears once.
    std::vector<const EtatFichier*> listes;
    listes.reserve(std::min(m.Fichiers.size(), etat.Fichiers.size()));

    std::string cle, chemin;
    Progression rapport{TypeEtape::verification, "Vérification des fichiers…", 0, n, {}};
    // Manifest and state usually come in the same order: the record after
    // the last one found is tried before a search of the whole dictionary.
    Dictionnaire::iterator precedent = etat.Fichiers.end();

    const std::vector<Constat> constats = consulterTous(ctx, Racine, m.Fichiers);

    auto prevoir = [&](const Fichier& f) {
        plan.ATelecharger.push_back(f);
        if (hashesPrevus.insert(f.H).second) plan.Octets += f.TailleTelechargee();
    };

    for (std::int64_t i = 0; i < n; ++i) {
        if (ctx.annule()) return echec(ctx.erreur());
        const Fichier& f = m.Fichiers[static_cast<std::size_t>(i)];
        cleMinuscule(cle, f.C);

        auto enregistrement = etat.Fichiers.end();
        if (precedent != etat.Fichiers.end() && std::next(precedent) != etat.Fichiers.end() &&
            std::next(precedent)->first == cle)
            enregistrement = std::next(precedent);
        else
            enregistrement = etat.Fichiers.find(std::string_view(cle));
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
            prevoir(f);
            continue;
        }
        if (f.U) continue;  // present: kept as it is, whatever it holds
        if (info.taille != f.T) {
            prevoir(f);
            continue;
        }
        if (!complet && enregistrement != etat.Fichiers.end()) {
            const EtatFichier& r = enregistrement->second;
            if (r.H == f.H && r.T == info.taille && r.Mtime == info.mtimeNs) continue;
        }

        plateforme::joindreChemin(chemin, Racine, f.C);
        auto empreinte = HashFichier(chemin);
        if (!empreinte) return echec(erreurf("lecture de %s : %w", f.C, empreinte.error()));
        if (empreinte->H != f.H) {
            prevoir(f);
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

    if (listes.size() == etat.Fichiers.size()) return plan;  // every record is listed

    // The records no listed key found are to be deleted, except that a
    // record filed under another key than its own path's (a state edited by
    // hand, or written with other case rules) must not delete a path the
    // manifest lists: that file would be lost after it was checked or placed.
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
    for (const Fichier& f : m.Fichiers) {
        cleMinuscule(cle, f.C);
        for (Candidat& c : std::ranges::equal_range(formes, cle, {}, &Candidat::forme)) c.liste = true;
    }
    for (const Candidat& c : formes)
        if (!c.liste) plan.ASupprimer.push_back(c.r->C);

    std::sort(plan.ASupprimer.begin(), plan.ASupprimer.end());
    return plan;
}

}  // namespace kavri::maj
