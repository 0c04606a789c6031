#include "maj/morceaux/assemblage.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "maj/hachage_differe.hpp"
#include "maj/morceaux/index_morceaux.hpp"
#include "maj/morceaux/morceau_recu.hpp"
#include "maj/morceaux/plages.hpp"
#include "maj/morceaux/reserve_morceaux.hpp"
#include "plateforme/fichier_temporaire.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

using plateforme::FichierTemporaire;

// Lower parts of the index are small: a few requests fetch them; the chunks'
// ranges are merged over gaps a request would cost more than, and further
// over gaps of up to 1 MiB while more than five remain: with the index's
// requests, a file takes eight at most in all but scattered changes.
constexpr Regroupement regroupementParties{16 * 1024, 256 * 1024, 2};
constexpr Regroupement regroupementMorceaux{32 * 1024, 1 << 20, 5};

// Blocks of the assembling pass.
constexpr std::size_t tailleBloc = 1 << 20;

struct HacheEmpreinte {
    std::size_t operator()(const EmpreinteMorceau& e) const {
        std::size_t v = 0;
        std::memcpy(&v, e.data(), sizeof v);
        return v;
    }
};

// Where bytes of the new file come from: a local file (`source` >= 0, its
// number among the chunks' local files) or the reserve of fetched chunks.
constexpr int enReserve = -1;
struct Emplacement {
    int source = enReserve;
    std::int64_t position = 0;
};

// The chunks that the local files hold, by hash, and their groups, by key.
class Catalogue {
public:
    struct Groupe {
        Emplacement ou;
        std::span<const Morceau> morceaux;
    };

    void ajouter(int source, std::span<const Morceau> morceaux) {
        std::int64_t position = 0;
        for (const Morceau& m : morceaux) {
            morceaux_.try_emplace(m.E, Local{{source, position}, m.T});
            position += m.T;
        }
        position = 0;
        for (std::span<const Morceau> g : grouper(morceaux)) {
            groupes_.try_emplace(cleGroupe(g), Groupe{{source, position}, g});
            for (const Morceau& m : g) position += m.T;
        }
    }
    const Emplacement* morceau(const Morceau& m) const {
        auto it = morceaux_.find(m.E);
        return it != morceaux_.end() && it->second.T == m.T ? &it->second.ou : nullptr;
    }
    // The local group that holds exactly the chunks of `g`.
    const Groupe* groupe(const GroupeIndex& g) const {
        auto it = groupes_.find(g.Cle);
        if (it == groupes_.end() || it->second.morceaux.size() != g.Morceaux) return nullptr;
        return &it->second;
    }

private:
    struct Local {
        Emplacement ou;
        std::uint32_t T = 0;
    };
    std::unordered_map<EmpreinteMorceau, Local, HacheEmpreinte> morceaux_;
    std::unordered_map<EmpreinteMorceau, Groupe, HacheEmpreinte> groupes_;
};

// What is known of one group of the new file.
struct Partie {
    std::optional<Emplacement> local;  // the whole group lies in a local file from there
    std::vector<Morceau> morceaux;     // otherwise, its lower part once fetched
};

// A run of the new file's bytes, from a local file or from the reserve
// (where a fetched chunk's place is known once it is there).
struct Piece {
    Emplacement ou;
    std::int64_t longueur = 0;
    std::uint32_t numero = 0;  // of the chunk, for the reserve
};

// A chunk that no local file holds: its number, where its stored form lies
// in the object, and how long it is there.
struct Manquant {
    std::uint32_t numero = 0;
    std::int64_t debut = 0;
    std::uint32_t stocke = 0;
    Morceau morceau;
};

Erreur erreurIndex(std::string_view raison) { return erreurf("index de morceaux inutilisable : %s", raison); }

// The work on one file, kept from one attempt to the next: what was fetched
// and chunked is not done again.
class Chantier {
public:
    Chantier(const Client& client, SourcesMorceaux& supprimes, const Fichier& fichier, const IndexFichier& index,
             std::string destination)
        : client_(client), supprimes_(supprimes), fichier_(fichier), reference_(index),
          destination_(std::move(destination)), base_(client.local("kavri-temp/" + fichier.H)) {}

    const std::string& base() const { return base_; }

    // One attempt: the file assembled in "kavri-temp" and checked.
    // `annoncer` is told the bytes still to transfer once they are known.
    Resultat<FichierTemporaire> essayer(const Contexte& ctx, const Progres& progres, const Progres& annoncer) {
        if (!index_)
            if (auto s = lireIndex(ctx, progres); !s) return echec(s.error());
        if (!catalogue_)
            if (auto s = cataloguer(ctx); !s) return echec(s.error());
        if (auto s = lireParties(ctx, progres); !s) return echec(s.error());

        std::vector<Piece> pieces;
        std::vector<Manquant> manquants;
        recette(pieces, manquants);
        std::int64_t absent = 0;
        for (const Manquant& m : manquants) absent += m.morceau.T;
        if (absent > fichier_.T / 2) return echec(Erreur("la plus grande partie du fichier manque"));

        auto reserve = ReserveMorceaux::ouvrir(base_);
        if (!reserve) return echec(reserve.error());
        // Chunks that an earlier attempt or run fetched count as received.
        std::vector<Manquant> aLire;
        std::int64_t present = 0;
        for (const Manquant& m : manquants) {
            if (reserve->position(m.numero, m.morceau.T))
                present += m.stocke;
            else
                aLire.push_back(m);
        }
        if (present > 0 && progres) progres(present);
        if (auto s = lireMorceaux(ctx, *reserve, aLire, progres, annoncer); !s) {
            (void)reserve->fermer();
            return echec(s.error());
        }
        for (Piece& p : pieces) {
            if (p.ou.source != enReserve) continue;
            auto position = reserve->position(p.numero, static_cast<std::uint32_t>(p.longueur));
            if (!position) return echec(Erreur("morceau absent de la réserve"));
            p.ou.position = *position;
        }
        if (auto s = reserve->fermer(); !s) return echec(s.error());
        return assembler(ctx, pieces);
    }

private:
    // Header and upper level, in one range, checked against the manifest's
    // hash, then against the file they describe.
    Statut lireIndex(const Contexte& ctx, const Progres& progres) {
        const Objet objet{reference_.H, reference_.T, 0};
        std::string haut;
        auto recevoir = [&](std::string_view octets) -> Statut {
            haut.append(octets);
            if (progres) progres(static_cast<std::int64_t>(octets.size()));
            return {};
        };
        if (auto s = lirePlage(client_, ctx, objet.CheminObjet(), {0, reference_.TH}, recevoir); !s) return s;
        if (sha256Hex(haut) != reference_.HH) return echec(erreurIndex("en-tête différent du manifeste"));
        auto index = lireHautIndex(haut);
        if (!index) return echec(index.error());
        if (tailleHautIndex(index->Groupes.size()) != reference_.TH ||
            index->T != static_cast<std::uint64_t>(fichier_.T) || index->Brut != (fichier_.Z <= 0))
            return echec(erreurIndex("il décrit un autre objet"));
        std::uint64_t stocke = 0;
        for (const GroupeIndex& g : index->Groupes) stocke += g.Z;
        if (stocke != static_cast<std::uint64_t>(fichier_.TailleTelechargee()))
            return echec(erreurIndex("il décrit un autre objet"));
        parties_.resize(index->Groupes.size());
        index_ = std::move(*index);
        return {};
    }

    // The installed file at the same path first; the files the plan
    // deletes only when groups are still missing.
    Statut cataloguer(const Contexte& ctx) {
        if (plateforme::existe(destination_)) {
            auto m = supprimes_.decouper(ctx, destination_);
            if (!m && ctx.annule()) return echec(ctx.erreur());
            if (m) {
                propres_ = std::move(*m);
                ajouterSource(destination_, propres_);
            }
        }
        if (!groupesTousLocaux()) {
            for (std::size_t i = 0; i < supprimes_.sources().size(); ++i) {
                auto m = supprimes_.morceaux(ctx, i);
                if (!m) return echec(m.error());
                if (*m) ajouterSource(supprimes_.sources()[i].chemin, **m);
            }
            (void)groupesTousLocaux();
        }
        catalogue_ = true;
        return {};
    }

    void ajouterSource(const std::string& chemin, std::span<const Morceau> morceaux) {
        catalogueLocal_.ajouter(static_cast<int>(sources_.size()), morceaux);
        sources_.push_back(chemin);
    }

    // Finds in the catalogue the groups not found yet; true when every
    // group lies in a local file.
    bool groupesTousLocaux() {
        bool tous = true;
        for (std::size_t g = 0; g < parties_.size(); ++g) {
            if (parties_[g].local) continue;
            if (const Catalogue::Groupe* l = catalogueLocal_.groupe(index_->Groupes[g]))
                parties_[g].local = l->ou;
            else
                tous = false;
        }
        return tous;
    }

    // The lower parts of the groups that no local file holds, each checked.
    Statut lireParties(const Contexte& ctx, const Progres& progres) {
        std::vector<Plage> voulues;
        for (std::size_t g = 0; g < parties_.size(); ++g)
            if (!parties_[g].local && parties_[g].morceaux.empty())
                voulues.push_back({positionPartie(*index_, g), positionPartie(*index_, g + 1)});
        const Objet objet{reference_.H, reference_.T, 0};
        for (const Plage& plage : regrouperPlages(std::move(voulues), regroupementParties)) {
            std::string octets;
            auto recevoir = [&](std::string_view o) -> Statut {
                octets.append(o);
                if (progres) progres(static_cast<std::int64_t>(o.size()));
                return {};
            };
            if (auto s = lirePlage(client_, ctx, objet.CheminObjet(), plage, recevoir); !s) return s;
            for (std::size_t g = 0; g < parties_.size(); ++g) {
                const std::int64_t debut = positionPartie(*index_, g), fin = positionPartie(*index_, g + 1);
                if (parties_[g].local || !parties_[g].morceaux.empty() || debut < plage.debut || fin > plage.fin)
                    continue;
                auto morceaux = lirePartie(std::string_view(octets).substr(static_cast<std::size_t>(debut - plage.debut),
                                                                           static_cast<std::size_t>(fin - debut)),
                                           index_->Groupes[g]);
                if (!morceaux) return echec(morceaux.error());
                parties_[g].morceaux = std::move(*morceaux);
            }
        }
        return {};
    }

    // The new file's bytes in order: runs of local files, and the chunks to
    // take from the reserve, which `manquants` lists with their place in
    // the object. A chunk that the new file holds several times (a run of
    // zeros) is fetched once.
    void recette(std::vector<Piece>& pieces, std::vector<Manquant>& manquants) const {
        std::unordered_map<EmpreinteMorceau, std::uint32_t, HacheEmpreinte> premiers;  // fetched chunk → its number
        auto ajouterLocal = [&](Emplacement ou, std::int64_t longueur) {
            if (!pieces.empty()) {
                Piece& d = pieces.back();
                if (d.ou.source == ou.source && d.ou.source != enReserve && d.ou.position + d.longueur == ou.position) {
                    d.longueur += longueur;
                    return;
                }
            }
            pieces.push_back(Piece{ou, longueur, 0});
        };
        std::uint32_t numero = 0;
        std::int64_t objet = 0;  // where the group's stored form starts in the object
        for (std::size_t g = 0; g < parties_.size(); ++g) {
            const GroupeIndex& groupe = index_->Groupes[g];
            if (parties_[g].local) {
                ajouterLocal(*parties_[g].local, static_cast<std::int64_t>(groupe.T));
            } else {
                std::int64_t position = objet;
                for (std::size_t i = 0; i < parties_[g].morceaux.size(); ++i) {
                    const Morceau& m = parties_[g].morceaux[i];
                    const std::uint32_t stocke = index_->Brut ? m.T : m.Z;
                    if (const Emplacement* ou = catalogueLocal_.morceau(m)) {
                        ajouterLocal(*ou, m.T);
                    } else {
                        const auto [premier, nouveau] = premiers.try_emplace(m.E, numero + static_cast<std::uint32_t>(i));
                        pieces.push_back(Piece{{enReserve, 0}, m.T, premier->second});
                        if (nouveau) manquants.push_back(Manquant{premier->second, position, stocke, m});
                    }
                    position += stocke;
                }
            }
            numero += groupe.Morceaux;
            objet += static_cast<std::int64_t>(groupe.Z);
        }
    }

    // Fetches `aLire` (in object order) with a few merged ranges; each
    // chunk is inflated, checked and kept in the reserve as it completes.
    Statut lireMorceaux(const Contexte& ctx, ReserveMorceaux& reserve, const std::vector<Manquant>& aLire,
                        const Progres& progres, const Progres& annoncer) const {
        std::vector<Plage> voulues;
        voulues.reserve(aLire.size());
        for (const Manquant& m : aLire) voulues.push_back({m.debut, m.debut + m.stocke});
        const std::vector<Plage> plages = regrouperPlages(std::move(voulues), regroupementMorceaux);
        std::int64_t aTransferer = 0;
        for (const Plage& p : plages) aTransferer += p.taille();
        if (aTransferer > fichier_.TailleTelechargee() / 2)
            return echec(Erreur("la plus grande partie du fichier manque"));
        annoncer(aTransferer);

        MorceauRecu recu;
        std::size_t k = 0;  // the next chunk of `aLire` to receive
        for (const Plage& plage : plages) {
            std::int64_t position = plage.debut;
            bool enCours = false;
            auto recevoir = [&](std::string_view octets) -> Statut {
                if (progres) progres(static_cast<std::int64_t>(octets.size()));
                while (!octets.empty()) {
                    if (!enCours) {
                        // Bytes between two chunks that merged ranges carry are skipped.
                        const std::int64_t suivant = k < aLire.size() ? aLire[k].debut : plage.fin;
                        const auto saut = static_cast<std::size_t>(
                            std::min<std::int64_t>(std::min(suivant, plage.fin) - position,
                                                   static_cast<std::int64_t>(octets.size())));
                        octets.remove_prefix(saut);
                        position += static_cast<std::int64_t>(saut);
                        if (octets.empty()) break;
                        if (auto s = recu.commencer(aLire[k].morceau, aLire[k].stocke, !index_->Brut); !s) return s;
                        enCours = true;
                    }
                    const std::size_t n = std::min<std::size_t>(octets.size(), recu.restant());
                    if (auto s = recu.ajouter(octets.substr(0, n)); !s) return s;
                    octets.remove_prefix(n);
                    position += static_cast<std::int64_t>(n);
                    if (recu.restant() == 0) {
                        auto contenu = recu.finir();
                        if (!contenu) return echec(contenu.error());
                        if (auto s = reserve.ajouter(aLire[k].numero, *contenu); !s) return s;
                        enCours = false;
                        ++k;
                    }
                }
                return {};
            };
            if (auto s = lirePlage(client_, ctx, fichier_.CheminObjet(), plage, recevoir); !s) return s;
        }
        return {};
    }

    // One sequential pass: the pieces copied into the staging file, hashed
    // on a helper thread on the way (the pass costs the slower of copying and
    // hashing); kept only when it holds exactly the manifest's content.
    Resultat<FichierTemporaire> assembler(const Contexte& ctx, const std::vector<Piece>& pieces) const {
        using Mode = plateforme::Fichier::Mode;
        std::vector<std::optional<plateforme::Fichier>> ouverts(sources_.size());
        auto contenuReserve = plateforme::Fichier::ouvrir(ReserveMorceaux::cheminContenu(base_), Mode::lecture);
        if (!contenuReserve) return echec(contenuReserve.error());
        auto sortie = FichierTemporaire::ouvrir(base_ + ".assemblage", Mode::creerTronquer);
        if (!sortie) return echec(sortie.error());

        auto tampon = std::make_unique_for_overwrite<char[]>(tailleBloc);
        HachageDiffere sha;
        std::int64_t ecrits = 0;
        for (const Piece& p : pieces) {
            plateforme::Fichier* source = &*contenuReserve;
            if (p.ou.source != enReserve) {
                auto& o = ouverts[static_cast<std::size_t>(p.ou.source)];
                if (!o) {
                    auto f = plateforme::Fichier::ouvrir(sources_[static_cast<std::size_t>(p.ou.source)], Mode::lecture);
                    if (!f) return echec(f.error());
                    o = std::move(*f);
                }
                source = &*o;
            }
            for (std::int64_t fait = 0; fait < p.longueur;) {
                if (ctx.annule()) return echec(ctx.erreur());
                const auto demande = static_cast<std::size_t>(std::min<std::int64_t>(p.longueur - fait, tailleBloc));
                auto n = source->lireA(p.ou.position + fait, tampon.get(), demande);
                if (!n) return echec(n.error());
                if (*n == 0) return echec(Erreur("fichier source raccourci"));
                sha.ajouter(tampon.get(), *n);
                if (auto e = sortie->fichier().ecrire(tampon.get(), *n); !e) return echec(e.error());
                fait += static_cast<std::int64_t>(*n);
            }
            ecrits += p.longueur;
        }
        if (auto f = sortie->fermer(); !f) return echec(f.error());
        if (ecrits != fichier_.T || sha.finirHex() != fichier_.H)
            return echec(Erreur("fichier assemblé différent du manifeste"));
        return std::move(*sortie);
    }

    const Client& client_;
    SourcesMorceaux& supprimes_;
    const Fichier& fichier_;
    const IndexFichier& reference_;
    const std::string destination_;
    const std::string base_;  // of the reserve and the staging file in "kavri-temp"

    std::optional<IndexMorceaux> index_;
    std::vector<Partie> parties_;
    bool catalogue_ = false;
    std::vector<Morceau> propres_;      // the installed file's chunks
    std::vector<std::string> sources_;  // local files that hold chunks, by number
    Catalogue catalogueLocal_;
};

std::vector<std::string> cheminsSupprimes(const Client& client, const Plan& plan) {
    std::vector<std::string> chemins;
    for (const std::string& c : plan.ASupprimer)
        if (CheminSur(c)) chemins.push_back(client.local(c));
    return chemins;
}

}  // namespace

Assemblage::Assemblage(const Client& client, const Manifeste& manifeste, const Plan& plan)
    : client_(client), manifeste_(manifeste), supprimes_(cheminsSupprimes(client, plan)) {}

Statut Assemblage::placer(const Contexte& ctx, const Fichier& fichier, const std::string& destination,
                          const Progres& progres, const Progres& epargne) {
    auto index = manifeste_.Index.find(fichier.H);
    if (index == manifeste_.Index.end() || fichier.T <= 0) return client_.telecharger(ctx, fichier, destination, progres);
    // Local files that cannot hold half of the content are not worth an index.
    std::int64_t local = 0;
    if (auto info = plateforme::infoFichier(destination); info && !info->dossier) local = info->taille;
    if (local < fichier.T / 2) local += supprimes_.octets();
    if (local < fichier.T / 2) return client_.telecharger(ctx, fichier, destination, progres);

    Chantier chantier(client_, supprimes_, fichier, index->second, destination);
    // What the current attempt has reported, taken back before the next one
    // and before the whole object is downloaded instead.
    std::int64_t rapporte = 0;
    const Progres relais = [&](std::int64_t d) {
        rapporte += d;
        if (progres) progres(d);
    };
    // The run's total drops, as soon as the cost of this road is known, by
    // the bytes of the object that it does not transfer: the remaining time
    // shown holds all along; back to the object's size on a fallback.
    std::int64_t baisse = 0;
    auto ajuster = [&](std::int64_t cout) {
        const std::int64_t voulue = fichier.TailleTelechargee() - cout;
        if (epargne && voulue != baisse) epargne(voulue - baisse);
        baisse = voulue;
    };
    const Progres annoncer = [&](std::int64_t reste) { ajuster(rapporte + reste); };
    const std::chrono::milliseconds unite = client_.UnitePauseTentatives;
    const std::array pauses{unite, unite * 4, unite * 9};
    // A transfer cut on every server, or bytes refused (their server is now
    // set aside), is tried again from what the reserve kept; any other
    // failure leaves this road at once.
    auto assemble = avecTentatives(
        ctx, pauses,
        [&](int) -> Resultat<FichierTemporaire> {
            relais(-rapporte);
            return chantier.essayer(ctx, relais, annoncer);
        },
        [](const Erreur& e) { return e.est(ErrCoupure()) || e.est(ErrContenuRefuse()); });
    if (!assemble) {
        if (ctx.annule()) return echec(ctx.erreur());
        relais(-rapporte);
        ajuster(fichier.TailleTelechargee());
        ReserveMorceaux::supprimer(chantier.base());
        return client_.telecharger(ctx, fichier, destination, progres);
    }
    ReserveMorceaux::supprimer(chantier.base());
    if (auto s = placerVerifie(*assemble, destination); !s) return s;
    ajuster(rapporte);
    return {};
}

}  // namespace kavri::maj
