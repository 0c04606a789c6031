/*
 * Writes and reads the binary index that lists a file's chunks in two levels, groups above and
 * chunks below. The writer builds both levels in one pass and joins them at the end. Reading goes
 * in two steps: the upper level is checked and turned into offsets, then each lower part is read
 * on its own against the group record that the first step gave. Counts and sizes are tested before
 * memory is reserved for them, so the order of the checks matters.
 */
#include "maj/morceaux/index_morceaux.hpp"

#include <algorithm>
#include <cstring>

#include "commun/petit_boutiste.hpp"
#include "commun/texte.hpp"
#include "maj/manifeste.hpp"

namespace kavri::maj {

namespace {

constexpr std::string_view magie = "KVIX";
constexpr std::uint32_t formatIndex = 1;
constexpr std::uint32_t drapeauBrut = 1;
// Sizes of the records as their fields are written one by one, not of the structs in memory. A
// field added in ecrireIndex changes them, along with the offsets used by lireHautIndex and
// lirePartie.
constexpr std::size_t tailleEntete = 32, tailleGroupe = 52, tailleMorceau = 24;

std::unexpected<Erreur> invalide(std::string_view detail) {
    return echec(fmt("index de morceaux invalide : %s", detail));
}

void ajouterEmpreinte(std::string& octets, const IdMorceau& e) {
    octets.append(reinterpret_cast<const char*>(e.data()), e.size());
}

IdMorceau lireEmpreinte(const char* p) {
    IdMorceau e{};
    std::memcpy(e.data(), p, e.size());
    return e;
}

IdMorceau controle(std::string_view partie) {
    return idMorceau({reinterpret_cast<const std::uint8_t*>(partie.data()), partie.size()});
}

}  // namespace

// Chunk and group counts are written as 32-bit numbers. The hashes and stored lengths of
// `morceaux` must be filled in beforehand, since grouping, keys and check values are computed from
// them.
std::string ecrireIndex(std::span<const Morceau> morceaux, std::uint64_t tailleFichier, bool brut) {
    const auto groupes = grouper(morceaux);
    std::string bas;
    bas.reserve(morceaux.size() * tailleMorceau);
    std::string haut;
    haut.reserve(tailleEntete + groupes.size() * tailleGroupe);
    haut.append(magie);
    ajouterPetitBoutiste(haut, formatIndex);
    ajouterPetitBoutiste(haut, tailleFichier);
    ajouterPetitBoutiste(haut, static_cast<std::uint32_t>(morceaux.size()));
    ajouterPetitBoutiste(haut, static_cast<std::uint32_t>(groupes.size()));
    ajouterPetitBoutiste(haut, brut ? drapeauBrut : std::uint32_t{0});
    ajouterPetitBoutiste(haut, std::uint32_t{0});
    for (const auto& groupe : groupes) {
        const std::size_t debutPartie = bas.size();
        std::uint64_t t = 0, z = 0;
        for (const Morceau& m : groupe) {
            const std::uint32_t stocke = brut ? 0 : m.Z;
            ajouterPetitBoutiste(bas, m.T);
            ajouterPetitBoutiste(bas, stocke);
            ajouterEmpreinte(bas, m.E);
            t += m.T;
            // A raw chunk is written with stored length 0 but counts here for its full length, so
            // that the group's Z equals its T, as both readers require.
            z += brut ? m.T : stocke;
        }
        ajouterPetitBoutiste(haut, static_cast<std::uint32_t>(groupe.size()));
        ajouterPetitBoutiste(haut, t);
        ajouterPetitBoutiste(haut, z);
        ajouterEmpreinte(haut, cleGroupe(groupe));
        // The check value covers the part's bytes as written, stored lengths included, so it can
        // only be computed once the group's last chunk is in `bas`. The key before it covers
        // lengths and hashes alone.
        ajouterEmpreinte(haut, controle(std::string_view(bas).substr(debutPartie)));
    }
    return haut + bas;
}

std::int64_t tailleHautIndex(std::size_t groupes) {
    return static_cast<std::int64_t>(tailleEntete + groupes * tailleGroupe);
}

// For 8 MiB this gives 8388608 / 16384 + 1 = 513. The added one stands for a short last chunk; a
// negative size counts as 0 and gives 1.
std::int64_t morceauxMax(std::int64_t tailleFichier) {
    return std::max<std::int64_t>(tailleFichier, 0) / std::int64_t{morceauMin} + 1;
}

// Worst case of one group per chunk: for 8 MiB, 32 + 513 * (52 + 24) = 39020 bytes.
std::int64_t tailleMaxIndex(std::int64_t tailleFichier) {
    return std::int64_t{tailleEntete} + morceauxMax(tailleFichier) * std::int64_t{tailleGroupe + tailleMorceau};
}

Resultat<IndexMorceaux> lireHautIndex(std::string_view octets) {
    if (octets.size() < tailleEntete) return invalide("en-tête tronqué");
    const char* p = octets.data();
    if (octets.substr(0, magie.size()) != magie) return invalide("signature absente");
    if (lirePetitBoutiste<std::uint32_t>(p + 4) != formatIndex) return invalide("format inconnu");
    IndexMorceaux index;
    index.T = lirePetitBoutiste<std::uint64_t>(p + 8);
    index.Morceaux = lirePetitBoutiste<std::uint32_t>(p + 16);
    const std::uint32_t groupes = lirePetitBoutiste<std::uint32_t>(p + 20);
    const std::uint32_t drapeaux = lirePetitBoutiste<std::uint32_t>(p + 24);
    // An unknown flag or a nonzero reserved field is refused rather than ignored, as it could
    // change the meaning of what follows.
    if ((drapeaux & ~drapeauBrut) != 0 || lirePetitBoutiste<std::uint32_t>(p + 28) != 0)
        return invalide("drapeaux inconnus");
    index.Brut = (drapeaux & drapeauBrut) != 0;
    // Each group holds at least one chunk, so the two counts are zero together or not at all.
    if (groupes > index.Morceaux || (groupes == 0) != (index.Morceaux == 0))
        return invalide("nombre de groupes incohérent");
    // The file size is bounded first, because morceauxMax takes it as a signed number.
    if (index.T > static_cast<std::uint64_t>(octetsMaxManifeste) ||
        index.Morceaux > static_cast<std::uint64_t>(morceauxMax(static_cast<std::int64_t>(index.T))))
        return invalide("plus de morceaux que le fichier n'en peut tenir");
    // The group count must fit in the bytes given before anything is reserved for it, so a false
    // count cannot ask for a huge allocation.
    if (octets.size() < tailleEntete + std::uint64_t{groupes} * tailleGroupe) return invalide("niveau haut tronqué");
    index.Groupes.reserve(groupes);
    index.Parties.reserve(std::size_t{groupes} + 1);
    std::int64_t position = tailleHautIndex(groupes);
    std::uint64_t morceaux = 0, t = 0;
    for (std::uint32_t i = 0; i < groupes; ++i) {
        const char* g = p + tailleEntete + std::size_t{i} * tailleGroupe;
        GroupeIndex groupe;
        groupe.Morceaux = lirePetitBoutiste<std::uint32_t>(g);
        groupe.T = lirePetitBoutiste<std::uint64_t>(g + 4);
        groupe.Z = lirePetitBoutiste<std::uint64_t>(g + 12);
        groupe.Cle = lireEmpreinte(g + 20);
        groupe.Controle = lireEmpreinte(g + 36);
        // Each chunk holds 1 to morceauMax bytes; a gzip member at least one.
        if (groupe.Morceaux == 0 || groupe.Morceaux > groupeMax) return invalide("groupe de taille impossible");
        // Only the file's last chunk, so the last group's, may hold fewer
        // than morceauMin bytes.
        const std::uint64_t pleins = i + 1 < groupes ? groupe.Morceaux : groupe.Morceaux - 1;
        if (groupe.T < pleins * morceauMin + (groupe.Morceaux - pleins) ||
            groupe.T > std::uint64_t{groupe.Morceaux} * morceauMax)
            return invalide("longueur de groupe impossible");
        if (index.Brut ? groupe.Z != groupe.T : groupe.Z < groupe.Morceaux)
            return invalide("longueur stockée de groupe impossible");
        morceaux += groupe.Morceaux;
        t += groupe.T;
        index.Groupes.push_back(groupe);
        index.Parties.push_back(position);
        // Two groups of 16 and 20 chunks have their parts at 32 + 2 * 52 = 136 and 136 + 16 * 24 =
        // 520, and the object ends at 520 + 20 * 24 = 1000.
        position += static_cast<std::int64_t>(std::uint64_t{groupe.Morceaux} * tailleMorceau);
    }
    // This extra entry lets the last part's end be read like the others', as the start of the next
    // one. An index without groups still has it.
    index.Parties.push_back(position);
    if (morceaux != index.Morceaux) return invalide("nombre de morceaux incohérent");
    if (t != index.T) return invalide("longueurs des groupes différentes de la taille du fichier");
    return index;
}

// A number past the last group gives the object's end. The index must come from lireHautIndex,
// which leaves at least one entry in Parties.
std::int64_t positionPartie(const IndexMorceaux& index, std::size_t groupe) {
    return index.Parties[std::min(groupe, index.Parties.size() - 1)];
}

// The exact size is checked before the vector is allocated, and the check value before any field
// is read.
Resultat<std::vector<Morceau>> lirePartie(std::string_view octets, const GroupeIndex& groupe) {
    if (octets.size() != std::uint64_t{groupe.Morceaux} * tailleMorceau) return invalide("partie basse tronquée");
    if (controle(octets) != groupe.Controle) return invalide("partie basse différente de son contrôle");
    std::vector<Morceau> morceaux(groupe.Morceaux);
    std::uint64_t t = 0, z = 0;
    std::size_t bruts = 0;
    for (std::size_t i = 0; i < morceaux.size(); ++i) {
        const char* p = octets.data() + i * tailleMorceau;
        Morceau& m = morceaux[i];
        m.T = lirePetitBoutiste<std::uint32_t>(p);
        m.Z = lirePetitBoutiste<std::uint32_t>(p + 4);
        m.E = lireEmpreinte(p + 8);
        if (m.T == 0 || m.T > morceauMax) return invalide("longueur de morceau impossible");
        t += m.T;
        z += m.Z;
        // Counts the chunks whose stored length is 0. If some are and some are not, say 1 of 16,
        // `brut` is false and `bruts` is not 0, so the part is refused below.
        bruts += m.Z == 0;
    }
    // A raw object's chunks are all stored as they are, a compressed one's
    // all as gzip members.
    const bool brut = bruts == morceaux.size();
    if (t != groupe.T || (brut ? groupe.Z != groupe.T : bruts != 0 || z != groupe.Z))
        return invalide("longueurs des morceaux différentes de celles du groupe");
    // The key is recomputed from the chunks, so a group matched by its key against local data
    // really stands for the lengths and hashes listed here.
    if (cleGroupe(morceaux) != groupe.Cle) return invalide("clé de groupe différente de ses morceaux");
    return morceaux;
}

}  // namespace kavri::maj
