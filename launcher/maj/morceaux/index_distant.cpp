#include "maj/morceaux/index_distant.hpp"

#include <algorithm>
#include <string>

#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "maj/morceaux/plages.hpp"

namespace kavri::maj {

namespace {

// Lower parts of the index are small: a few requests fetch them.
constexpr Regroupement regroupementParties{16 * 1024, 256 * 1024, 2};

Erreur erreurIndex(std::string_view raison) { return erreurf("index de morceaux inutilisable : %s", raison); }

// What the server sent fails its check.
std::unexpected<Erreur> refuse(const Erreur& e) { return echec(Erreur(e.texte(), ErrContenuRefuse())); }
std::unexpected<Erreur> refuse(std::string_view raison) { return refuse(erreurIndex(raison)); }

Objet objetIndex(const IndexFichier& reference) { return Objet{reference.H, reference.T, 0}; }

}  // namespace

Resultat<IndexMorceaux> lireHautDistant(const Client& client, const Contexte& ctx, const IndexFichier& reference,
                                        const Fichier& fichier, const Progres& progres) {
    if (reference.TH < tailleHautIndex(0) || reference.TH > reference.T || reference.T > tailleMaxIndex(fichier.T))
        return echec(erreurIndex("tailles impossibles pour ce fichier"));
    std::string haut;
    haut.reserve(static_cast<std::size_t>(reference.TH));
    auto recevoir = [&](std::string_view octets) -> Statut {
        haut.append(octets);
        if (progres) progres(static_cast<std::int64_t>(octets.size()));
        return {};
    };
    if (auto s = lirePlage(client, ctx, objetIndex(reference).CheminObjet(), {0, reference.TH}, recevoir); !s)
        return echec(s.error());
    if (sha256Hex(haut) != reference.HH) return refuse("en-tête différent du manifeste");
    // From here on the bytes are the publisher's own, as the manifest signs
    // them: no other server holds better ones, so the road just ends.
    auto index = lireHautIndex(haut);
    if (!index) return echec(index.error());
    if (tailleHautIndex(index->Groupes.size()) != reference.TH ||
        index->T != static_cast<std::uint64_t>(fichier.T) || index->Brut != (fichier.Z <= 0))
        return echec(erreurIndex("il décrit un autre objet"));
    // The lower level holds one record per chunk, and nothing follows it.
    if (positionPartie(*index, index->Groupes.size()) != reference.T)
        return echec(erreurIndex("sa taille diffère de son nombre de morceaux"));
    std::uint64_t stocke = 0;
    for (const GroupeIndex& g : index->Groupes) stocke += g.Z;
    if (stocke != static_cast<std::uint64_t>(fichier.TailleTelechargee()))
        return echec(erreurIndex("il décrit un autre objet"));
    return index;
}

Statut lirePartiesDistantes(const Client& client, const Contexte& ctx, const IndexFichier& reference,
                            const IndexMorceaux& index, std::span<const std::size_t> groupes,
                            std::vector<std::vector<Morceau>>& parties, const Progres& progres) {
    std::vector<Plage> voulues;
    voulues.reserve(groupes.size());
    for (std::size_t g : groupes) voulues.push_back({positionPartie(index, g), positionPartie(index, g + 1)});
    const std::string chemin = objetIndex(reference).CheminObjet();
    std::size_t k = 0;  // the next group of `groupes` to receive
    std::string partie;  // its bytes so far
    for (const Plage& plage : regrouperPlages(std::move(voulues), regroupementParties)) {
        std::int64_t position = plage.debut;
        auto recevoir = [&](std::string_view octets) -> Statut {
            if (progres) progres(static_cast<std::int64_t>(octets.size()));
            while (!octets.empty()) {
                // Bytes between two parts that a merged range carries are skipped.
                const std::int64_t debut = k < groupes.size() ? positionPartie(index, groupes[k]) : plage.fin;
                if (position < debut) {
                    const auto saut = static_cast<std::size_t>(
                        std::min<std::int64_t>(debut - position, static_cast<std::int64_t>(octets.size())));
                    octets.remove_prefix(saut);
                    position += static_cast<std::int64_t>(saut);
                    continue;
                }
                const std::int64_t fin = positionPartie(index, groupes[k] + 1);
                const auto n = static_cast<std::size_t>(
                    std::min<std::int64_t>(fin - position, static_cast<std::int64_t>(octets.size())));
                partie.append(octets.substr(0, n));
                octets.remove_prefix(n);
                position += static_cast<std::int64_t>(n);
                if (position == fin) {
                    const GroupeIndex& groupe = index.Groupes[groupes[k]];
                    auto morceaux = lirePartie(partie, groupe);
                    if (!morceaux) {
                        // A part that matches its check value in the signed upper
                        // level is the publisher's own, the same on every server.
                        const auto* p = reinterpret_cast<const std::uint8_t*>(partie.data());
                        if (idMorceau({p, partie.size()}) == groupe.Controle)
                            return echec(morceaux.error());
                        return refuse(morceaux.error());
                    }
                    parties[groupes[k]] = std::move(*morceaux);
                    partie.clear();
                    ++k;
                }
            }
            return {};
        };
        if (auto s = lirePlage(client, ctx, chemin, plage, recevoir); !s) return s;
    }
    return {};
}

}  // namespace kavri::maj
