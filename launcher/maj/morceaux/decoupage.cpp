/*
 * Cuts data into chunks at places chosen by its content, names the chunks by hash and gathers them
 * into groups. A file passes through one buffer: each round tops it up, cuts the chunks whose
 * length is already certain, has them treated in parallel and carries the uncut tail over to the
 * next round. The cuts depend on the bytes alone, not on the block size or the number of threads,
 * so lists made on different machines can be compared. Grouping reads the chunks' hashes, so these
 * must be filled in first.
 */
#include "maj/morceaux/decoupage.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "commun/parallele.hpp"
#include "commun/petit_boutiste.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

// The gear table: 256 values of SplitMix64 from a fixed seed, computed by
// the compiler, so that every build cuts at the same places.
constexpr std::array<std::uint64_t, 256> tableGear = [] {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t x = 0x4b61767269434443;
    // The arithmetic is unsigned and wraps, which the mixing relies on. Changing a constant here
    // moves the cuts, and chunks listed with the former table would no longer be found.
    for (auto& v : table) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        v = z ^ (z >> 31);
    }
    return table;
}();

// Normalised chunking: before the average length a cut needs 18 zero bits,
// after it 14, so that lengths gather around the average. The bits tested
// are the top ones, which depend on the last 47 to 64 bytes read.
constexpr std::uint64_t masqueAvant = ~std::uint64_t{0} << (64 - 18);
constexpr std::uint64_t masqueApres = ~std::uint64_t{0} << (64 - 14);

}  // namespace

std::size_t longueurMorceau(std::span<const std::uint8_t> donnees, bool fin) {
    assert(fin || donnees.size() >= morceauMax);
    (void)fin;
    const std::size_t limite = std::min(donnees.size(), morceauMax);
    // No cut is sought in so short a rest: it is one chunk, and empty input gives 0.
    if (limite <= morceauMin) return limite;
    const std::size_t normal = std::min(limite, morceauMoyen);
    const std::uint8_t* p = donnees.data();
    std::uint64_t empreinte = 0;
    // The first morceauMin bytes are neither tested nor mixed in, so a cut found by content gives
    // at least 16385 bytes. The second loop goes on with the same `i` and `empreinte`; past 65536
    // bytes only the mask changes, and with no match the chunk ends at 262144 bytes or where the
    // data ends.
    std::size_t i = morceauMin;
    for (; i < normal; ++i) {
        empreinte = (empreinte << 1) + tableGear[p[i]];
        if ((empreinte & masqueAvant) == 0) return i + 1;
    }
    for (; i < limite; ++i) {
        empreinte = (empreinte << 1) + tableGear[p[i]];
        if ((empreinte & masqueApres) == 0) return i + 1;
    }
    return limite;
}

IdMorceau idMorceau(std::span<const std::uint8_t> octets) {
    const auto somme = sha256Octets(octets);
    IdMorceau e{};
    std::copy_n(somme.begin(), e.size(), e.begin());
    return e;
}

Statut parcourirMorceaux(const Contexte& ctx, const std::string& chemin, int taches, std::vector<Morceau>& morceaux,
                         const TraiterMorceau& traiter, const BlocTraite& bloc) {
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!f) return echec(f.error());
    auto tampon = std::make_unique_for_overwrite<std::uint8_t[]>(tailleBlocDecoupe);
    std::vector<std::size_t> debuts;  // of the block's chunks in `tampon`
    std::size_t debut = 0, fin = 0;   // bytes of `tampon` not chunked yet
    bool finFichier = false;
    for (;;) {
        if (ctx.annule()) return echec(ctx.erreur());
        // The bytes left over from the last block start the next one.
        std::memmove(tampon.get(), tampon.get() + debut, fin - debut);
        fin -= debut;
        debut = 0;
        // A read may give fewer bytes than asked; only one that gives 0 marks the end of the file.
        while (!finFichier && fin < tailleBlocDecoupe) {
            auto n = f->lire(reinterpret_cast<char*>(tampon.get()) + fin, tailleBlocDecoupe - fin);
            if (!n) return echec(n.error());
            if (*n == 0) finFichier = true;
            fin += *n;
        }
        const std::size_t premier = morceaux.size();
        debuts.clear();
        // Before the end of the file, a tail shorter than morceauMax waits, since bytes not read
        // yet could decide its cut. A file of exactly 8 MiB thus takes a second round if a tail is
        // left, or just to learn that it has ended.
        while (debut < fin && (finFichier || fin - debut >= morceauMax)) {
            const std::size_t longueur = longueurMorceau({tampon.get() + debut, fin - debut}, finFichier);
            debuts.push_back(debut);
            morceaux.push_back(Morceau{static_cast<std::uint32_t>(longueur), 0, {}});
            debut += longueur;
        }
        // The block's records are all appended before the tasks start, so `morceaux` does not move
        // under the references they hold, and each task fills its own record.
        const Statut traite = enParallele(ctx, static_cast<std::size_t>(std::max(taches, 1)), debuts.size(),
                                          [&](const Contexte&, std::size_t i) {
                                              Morceau& m = morceaux[premier + i];
                                              return traiter(i, {tampon.get() + debuts[i], m.T}, m);
                                          });
        if (!traite) return traite;
        if (bloc)
            if (Statut s = bloc(premier, debuts.size(), {tampon.get(), debut}); !s) return s;
        if (finFichier && debut == fin) return {};
    }
}

Resultat<std::vector<Morceau>> decouperFichier(const Contexte& ctx, const std::string& chemin, int taches) {
    std::vector<Morceau> morceaux;
    const Statut s = parcourirMorceaux(
        ctx, chemin, taches, morceaux,
        [](std::size_t, std::span<const std::uint8_t> octets, Morceau& m) -> Statut {
            m.E = idMorceau(octets);
            return {};
        },
        {});
    if (!s) return echec(s.error());
    return morceaux;
}

// The spans point into `morceaux`, which must outlive them unchanged. Empty input gives no group.
std::vector<std::span<const Morceau>> grouper(std::span<const Morceau> morceaux) {
    std::vector<std::span<const Morceau>> groupes;
    std::size_t debut = 0;
    for (std::size_t i = 0; i < morceaux.size(); ++i) {
        const std::size_t tenus = i + 1 - debut;
        // A zero byte at the 10th chunk of a group is passed over, at the 16th it ends the group.
        // The last chunk closes its group whatever the count.
        if ((tenus >= groupeMin && morceaux[i].E[0] == 0) || tenus == groupeMax || i + 1 == morceaux.size()) {
            groupes.push_back(morceaux.subspan(debut, tenus));
            debut = i + 1;
        }
    }
    return groupes;
}

// Z is left out of the key: chunks cut locally have Z = 0 and must give the same key as the
// published ones.
IdMorceau cleGroupe(std::span<const Morceau> groupe) {
    std::string octets;
    octets.reserve(groupe.size() * 20);
    for (const Morceau& m : groupe) {
        ajouterPetitBoutiste(octets, m.T);
        octets.append(reinterpret_cast<const char*>(m.E.data()), m.E.size());
    }
    return idMorceau({reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()});
}

}  // namespace kavri::maj
