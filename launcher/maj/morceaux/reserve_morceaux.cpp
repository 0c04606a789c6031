#include "maj/morceaux/reserve_morceaux.hpp"

#include "commun/petit_boutiste.hpp"

namespace kavri::maj {

namespace {

constexpr std::size_t tailleEnregistrement = 16;
// A journal holds one record per chunk of one object; far beyond any
// object's count of chunks.
constexpr std::int64_t tailleMaxJournal = std::int64_t{64} << 20;

}  // namespace

ReserveMorceaux::ReserveMorceaux(plateforme::Fichier contenu, plateforme::Fichier journal, std::int64_t taille,
                                 std::unordered_map<std::uint32_t, Place> places)
    : contenu_(std::move(contenu)), journal_(std::move(journal)), taille_(taille), places_(std::move(places)) {}

Resultat<ReserveMorceaux> ReserveMorceaux::ouvrir(const std::string& base) {
    using Mode = plateforme::Fichier::Mode;
    auto contenu = plateforme::Fichier::ouvrir(cheminContenu(base), Mode::ajout);
    if (!contenu) return echec(contenu.error());
    auto taille = contenu->taille();
    if (!taille) return echec(taille.error());

    // The records that name content present on the disk are kept, and the
    // journal is written again with them alone, so that the next record
    // starts on a record's boundary.
    std::unordered_map<std::uint32_t, Place> places;
    std::string garde;
    if (auto journal = plateforme::lireFichier(cheminJournal(base), tailleMaxJournal)) {
        for (std::size_t i = 0; i + tailleEnregistrement <= journal->size(); i += tailleEnregistrement) {
            const char* p = journal->data() + i;
            const auto numero = lirePetitBoutiste<std::uint32_t>(p);
            const Place place{lirePetitBoutiste<std::uint32_t>(p + 4),
                              static_cast<std::int64_t>(lirePetitBoutiste<std::uint64_t>(p + 8))};
            if (place.position < 0 || place.position + place.longueur > *taille) continue;
            if (places.insert_or_assign(numero, place).second) garde.append(p, tailleEnregistrement);
        }
    }
    if (auto s = plateforme::ecrireFichier(cheminJournal(base), garde); !s) return echec(s.error());
    auto journal = plateforme::Fichier::ouvrir(cheminJournal(base), Mode::ajout);
    if (!journal) return echec(journal.error());
    return ReserveMorceaux(std::move(*contenu), std::move(*journal), *taille, std::move(places));
}

void ReserveMorceaux::supprimer(const std::string& base) {
    (void)plateforme::supprimer(cheminContenu(base));
    (void)plateforme::supprimer(cheminJournal(base));
}

std::optional<std::int64_t> ReserveMorceaux::position(std::uint32_t numero, std::uint32_t longueur) const {
    auto it = places_.find(numero);
    if (it == places_.end() || it->second.longueur != longueur) return std::nullopt;
    return it->second.position;
}

Statut ReserveMorceaux::ajouter(std::uint32_t numero, std::string_view contenu) {
    if (auto s = contenu_.ecrire(contenu.data(), contenu.size()); !s) return s;
    const Place place{static_cast<std::uint32_t>(contenu.size()), taille_};
    taille_ += static_cast<std::int64_t>(contenu.size());
    std::string enregistrement;
    ajouterPetitBoutiste(enregistrement, numero);
    ajouterPetitBoutiste(enregistrement, place.longueur);
    ajouterPetitBoutiste(enregistrement, static_cast<std::uint64_t>(place.position));
    if (auto s = journal_.ecrire(enregistrement.data(), enregistrement.size()); !s) return s;
    places_.insert_or_assign(numero, place);
    return {};
}

Statut ReserveMorceaux::fermer() {
    Statut s = contenu_.fermer();
    if (auto j = journal_.fermer(); !j && s) s = j;
    return s;
}

}  // namespace kavri::maj
