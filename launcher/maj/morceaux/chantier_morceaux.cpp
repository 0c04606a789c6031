#include "maj/morceaux/chantier_morceaux.hpp"

#include <algorithm>
#include <memory>

#include "maj/hachage_differe.hpp"
#include "maj/morceaux/index_distant.hpp"
#include "maj/morceaux/morceau_recu.hpp"
#include "maj/morceaux/plages.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

using plateforme::FichierTemporaire;

// The chunks' ranges are merged over gaps a request would cost more than,
// and further over gaps of up to 1 MiB while more than five remain: with the
// index's requests, a file takes eight at most in all but scattered changes.
constexpr Regroupement regroupementMorceaux{32 * 1024, 1 << 20, 5};

// Blocks of the assembling pass.
constexpr std::size_t tailleBloc = 1 << 20;

}  // namespace

ChantierMorceaux::ChantierMorceaux(const Client& client, SourcesMorceaux& supprimes, const Fichier& fichier,
                                   const IndexFichier& index, std::string destination)
    : client_(client), supprimes_(supprimes), fichier_(fichier), reference_(index),
      destination_(std::move(destination)), base_(client.local("kavri-temp/" + fichier.H)) {}

Resultat<FichierTemporaire> ChantierMorceaux::essayer(const Contexte& ctx, const Progres& progres,
                                                      const Progres& annoncer) {
    if (!index_) {
        auto index = lireHautDistant(client_, ctx, reference_, fichier_, progres);
        if (!index) return echec(index.error());
        parties_.resize(index->Groupes.size());
        index_ = std::move(*index);
    }
    if (!catalogue_)
        if (auto s = cataloguer(ctx); !s) return echec(s.error());
    std::vector<std::size_t> aLireParties;
    for (std::size_t g : PlanAssemblage::partiesNecessaires(*index_, *catalogue_))
        if (parties_[g].empty()) aLireParties.push_back(g);
    if (auto s = lirePartiesDistantes(client_, ctx, reference_, *index_, aLireParties, parties_, progres); !s)
        return echec(s.error());

    auto plan = PlanAssemblage::calculer(*index_, parties_, *catalogue_, installe_);
    if (!plan) return echec(plan.error());
    if (plan->octetsManquants() > fichier_.T / 2) return echec(Erreur("la plus grande partie du fichier manque"));

    auto reserve = ReserveMorceaux::ouvrir(base_, index_->Morceaux);
    if (!reserve) return echec(reserve.error());
    // Chunks that an earlier attempt or run fetched count as received, once
    // checked again: their bytes may have changed on the disk since.
    std::vector<MorceauManquant> aLire;
    std::int64_t present = 0;
    for (const MorceauManquant& m : plan->manquants()) {
        if (!sains_.contains(m.numero)) {
            auto sain = reserve->verifier(m.numero, m.morceau);
            if (!sain) {
                (void)reserve->fermer();
                return echec(sain.error());
            }
            if (*sain) sains_.insert(m.numero);
        }
        if (sains_.contains(m.numero))
            present += m.stocke;
        else
            aLire.push_back(m);
    }
    if (present > 0 && progres) progres(present);
    if (auto s = lireMorceaux(ctx, *reserve, aLire, progres, annoncer); !s) {
        (void)reserve->fermer();
        return echec(s.error());
    }
    std::vector<std::int64_t> enReserve(plan->placements().size());
    for (std::size_t i = 0; i < enReserve.size(); ++i) {
        const Placement& p = plan->placements()[i];
        if (p.origine != Origine::serveur) continue;
        auto position = reserve->position(p.numero, static_cast<std::uint32_t>(p.longueur));
        if (!position) return echec(Erreur("morceau absent de la réserve"));
        enReserve[i] = *position;
    }
    if (auto s = reserve->fermer(); !s) return echec(s.error());
    return assembler(ctx, *plan, enReserve);
}

// The installed file at the same path first; the files the plan deletes
// only when groups are still missing.
Statut ChantierMorceaux::cataloguer(const Contexte& ctx) {
    MorceauxLocaux catalogue;
    if (plateforme::existe(destination_)) {
        auto m = supprimes_.decouper(ctx, destination_);
        if (!m && ctx.annule()) return echec(ctx.erreur());
        if (m) installe_ = catalogue.ajouter(destination_, *m);
    }
    if (!PlanAssemblage::partiesNecessaires(*index_, catalogue).empty()) {
        for (std::size_t i = 0; i < supprimes_.sources().size(); ++i) {
            auto m = supprimes_.morceaux(ctx, i);
            if (!m) return echec(m.error());
            if (*m) catalogue.ajouter(supprimes_.sources()[i].chemin, **m);
        }
    }
    catalogue_ = std::move(catalogue);
    return {};
}

// Fetches `aLire` (in object order) with a few merged ranges; each chunk is
// inflated, checked and kept in the reserve as it completes.
Statut ChantierMorceaux::lireMorceaux(const Contexte& ctx, ReserveMorceaux& reserve,
                                      const std::vector<MorceauManquant>& aLire, const Progres& progres,
                                      const Progres& annoncer) {
    std::vector<Plage> voulues;
    voulues.reserve(aLire.size());
    for (const MorceauManquant& m : aLire) voulues.push_back({m.debut, m.debut + m.stocke});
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
                    const auto saut = static_cast<std::size_t>(std::min<std::int64_t>(
                        std::min(suivant, plage.fin) - position, static_cast<std::int64_t>(octets.size())));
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
                    sains_.insert(aLire[k].numero);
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

// One sequential pass: the placements copied into the staging file, hashed
// on a helper thread on the way (the pass costs the slower of copying and
// hashing); kept only when it holds exactly the manifest's content.
// `enReserve[i]`: where the fetched chunk of placement i lies in the reserve.
Resultat<FichierTemporaire> ChantierMorceaux::assembler(const Contexte& ctx, const PlanAssemblage& plan,
                                                        const std::vector<std::int64_t>& enReserve) const {
    using Mode = plateforme::Fichier::Mode;
    const std::vector<std::string>& chemins = catalogue_->chemins();
    std::vector<std::optional<plateforme::Fichier>> ouverts(chemins.size());
    auto contenuReserve = plateforme::Fichier::ouvrir(ReserveMorceaux::cheminContenu(base_), Mode::lecture);
    if (!contenuReserve) return echec(contenuReserve.error());
    auto sortie = FichierTemporaire::ouvrir(base_ + ".assemblage", Mode::creerTronquer);
    if (!sortie) return echec(sortie.error());

    auto tampon = std::make_unique_for_overwrite<char[]>(tailleBloc);
    HachageDiffere sha;
    std::int64_t ecrits = 0;
    for (std::size_t i = 0; i < plan.placements().size(); ++i) {
        const Placement& p = plan.placements()[i];
        plateforme::Fichier* source = &*contenuReserve;
        std::int64_t debut = enReserve[i];
        if (p.origine != Origine::serveur) {
            auto& o = ouverts[p.local.source];
            if (!o) {
                auto f = plateforme::Fichier::ouvrir(chemins[p.local.source], Mode::lecture);
                if (!f) return echec(f.error());
                o = std::move(*f);
            }
            source = &*o;
            debut = p.local.position;
        }
        for (std::int64_t fait = 0; fait < p.longueur;) {
            if (ctx.annule()) return echec(ctx.erreur());
            const auto demande = static_cast<std::size_t>(std::min<std::int64_t>(p.longueur - fait, tailleBloc));
            auto n = source->lireA(debut + fait, tampon.get(), demande);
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

}  // namespace kavri::maj
