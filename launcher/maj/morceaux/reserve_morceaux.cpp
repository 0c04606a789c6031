/*
 * Keeps fetched chunks on disk between runs, with contents appended to one file and fixed-size
 * records to a register. ouvrir rebuilds the table `places_` from the register, position and
 * verifier look chunks up in it, and ajouter extends both files and then the table. Entries
 * restored by ouvrir have had only their bounds checked, so verifier must confirm their hash
 * before they are used.
 */
#include "maj/morceaux/reserve_morceaux.hpp"

#include <array>
#include <memory>

#include "commun/petit_boutiste.hpp"

namespace kavri::maj {

namespace {

// Two 4-byte fields and one of 8; the offsets read in ouvrir must follow the order written by
// ajouterEnregistrement.
constexpr std::size_t tailleEnregistrement = 16;
// Records read from the register at a time.
constexpr std::size_t enregistrementsParLecture = 4096;

void ajouterEnregistrement(std::string& octets, std::uint32_t numero, std::uint32_t longueur, std::int64_t position) {
    ajouterPetitBoutiste(octets, numero);
    ajouterPetitBoutiste(octets, longueur);
    ajouterPetitBoutiste(octets, static_cast<std::uint64_t>(position));
}

}  // namespace

ReserveMorceaux::ReserveMorceaux(plateforme::Fichier contenu, plateforme::Fichier registre, std::int64_t taille,
                                 std::unordered_map<std::uint32_t, Place> places)
    : contenu_(std::move(contenu)), registre_(std::move(registre)), taille_(taille), places_(std::move(places)) {}

Resultat<ReserveMorceaux> ReserveMorceaux::ouvrir(const std::string& base, std::uint32_t morceaux) {
    using Mode = plateforme::Fichier::Mode;
    auto contenu = plateforme::Fichier::ouvrir(cheminContenu(base), Mode::ajout);
    if (!contenu) return echec(contenu.error());
    // The next chunk goes at this offset. Bytes left by a chunk that never got its record stay in
    // the file, unnamed, and later contents follow them.
    auto taille = contenu->taille();
    if (!taille) return echec(taille.error());

    // The records that name content present on the disk are kept, and the
    // register is written again with them alone, so that the next record
    // starts on a record's boundary. A register written again holds a record
    // per chunk at most, and one opening adds one per chunk fetched, a
    // chunk found damaged fetched again: two per chunk at most.
    std::unordered_map<std::uint32_t, Place> places;
    if (auto registre = plateforme::Fichier::ouvrir(cheminRegistre(base), Mode::lecture)) {
        // For 1000 chunks, at most 32000 bytes are read. Widening to 64 bits first keeps the
        // product from overflowing.
        const std::uint64_t maximum = std::uint64_t{morceaux} * 2 * tailleEnregistrement;
        auto tampon = std::make_unique_for_overwrite<char[]>(enregistrementsParLecture * tailleEnregistrement);
        std::size_t tenus = 0;
        for (std::uint64_t lus = 0; lus < maximum;) {
            const auto demande = static_cast<std::size_t>(
                std::min<std::uint64_t>(enregistrementsParLecture * tailleEnregistrement - tenus, maximum - lus));
            auto n = registre->lire(tampon.get() + tenus, demande);
            // A read error ends the loop as the end of the file does: the records read so far are
            // kept, and the lost ones only cost a new fetch.
            if (!n || *n == 0) break;
            lus += *n;
            tenus += *n;
            // A read may stop inside a record: with 40 bytes held, 32 are parsed and the last 8
            // move to the front of the buffer for the next read.
            const std::size_t entiers = tenus - tenus % tailleEnregistrement;
            for (std::size_t i = 0; i < entiers; i += tailleEnregistrement) {
                const char* p = tampon.get() + i;
                const auto numero = lirePetitBoutiste<std::uint32_t>(p);
                const Place place{lirePetitBoutiste<std::uint32_t>(p + 4),
                                  static_cast<std::int64_t>(lirePetitBoutiste<std::uint64_t>(p + 8))};
                // Position is bounded first, so the subtraction cannot go negative; adding
                // position and length instead could overflow on a corrupt record.
                if (numero >= morceaux || place.position < 0 || place.position > *taille ||
                    place.longueur > *taille - place.position)
                    continue;
                places.insert_or_assign(numero, place);  // a later record is a chunk fetched again
            }
            std::copy(tampon.get() + entiers, tampon.get() + tenus, tampon.get());
            tenus -= entiers;
        }
    }
    std::string garde;
    garde.reserve(places.size() * tailleEnregistrement);
    for (const auto& [numero, place] : places) ajouterEnregistrement(garde, numero, place.longueur, place.position);
    if (auto s = plateforme::ecrireFichier(cheminRegistre(base), garde); !s) return echec(s.error());
    auto registre = plateforme::Fichier::ouvrir(cheminRegistre(base), Mode::ajout);
    if (!registre) return echec(registre.error());
    ReserveMorceaux reserve(std::move(*contenu), std::move(*registre), *taille, std::move(places));
    reserve.cheminContenu_ = cheminContenu(base);
    return reserve;
}

void ReserveMorceaux::supprimer(const std::string& base) {
    (void)plateforme::supprimer(cheminContenu(base));
    (void)plateforme::supprimer(cheminRegistre(base));
}

std::optional<std::int64_t> ReserveMorceaux::position(std::uint32_t numero, std::uint32_t longueur) const {
    auto it = places_.find(numero);
    if (it == places_.end() || it->second.longueur != longueur) return std::nullopt;
    return it->second.position;
}

Resultat<bool> ReserveMorceaux::verifier(std::uint32_t numero, const Morceau& attendu) {
    auto it = places_.find(numero);
    if (it == places_.end() || it->second.longueur != attendu.T) return false;
    // `contenu_` is open for appending, so checks read through a second handle, opened at the
    // first one and then reused.
    if (!lecture_) {
        auto f = plateforme::Fichier::ouvrir(cheminContenu_, plateforme::Fichier::Mode::lecture);
        if (!f) return echec(f.error());
        lecture_ = std::move(*f);
    }
    std::string contenu(attendu.T, '\0');
    std::size_t lus = 0;
    while (lus < contenu.size()) {
        auto n = lecture_->lireA(it->second.position + static_cast<std::int64_t>(lus), contenu.data() + lus,
                                 contenu.size() - lus);
        if (!n) return echec(n.error());
        // A file that ends early leaves `lus` short, and the chunk is then dropped as damaged. A
        // read error returns above instead and keeps the entry.
        if (*n == 0) break;
        lus += *n;
    }
    if (lus == contenu.size() &&
        idMorceau({reinterpret_cast<const std::uint8_t*>(contenu.data()), contenu.size()}) == attendu.E)
        return true;
    // Only the table forgets the chunk. Its old record stays in the register until the next
    // opening, where a record added later for the same number replaces it.
    places_.erase(it);
    return false;
}

Statut ReserveMorceaux::ajouter(std::uint32_t numero, std::string_view contenu) {
    if (auto s = contenu_.ecrire(contenu.data(), contenu.size()); !s) return s;
    // With `taille_` at 5000, a chunk of 300 bytes is placed at 5000 and the next one at 5300.
    const Place place{static_cast<std::uint32_t>(contenu.size()), taille_};
    taille_ += static_cast<std::int64_t>(contenu.size());
    std::string enregistrement;
    ajouterEnregistrement(enregistrement, numero, place.longueur, place.position);
    if (auto s = registre_.ecrire(enregistrement.data(), enregistrement.size()); !s) return s;
    // Done last, so that a chunk whose record could not be written is not reported as held.
    places_.insert_or_assign(numero, place);
    return {};
}

Statut ReserveMorceaux::fermer() {
    lecture_.reset();
    Statut s = contenu_.fermer();
    // The register is closed even when closing the contents failed, and the first error is the one
    // returned.
    if (auto j = registre_.fermer(); !j && s) s = j;
    return s;
}

}  // namespace kavri::maj
