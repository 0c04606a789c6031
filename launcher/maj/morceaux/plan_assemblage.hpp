#pragma once
// Where each byte of a chunked file's new content comes from: a run that the
// installed file already holds at the same offset, a run of a local source,
// or a chunk of the server's object. Worked out from the index's upper level,
// the lower parts of the groups no source holds whole, and the catalogue of
// local sources. A group that a source holds whole needs no lower part; a
// chunk that the new content holds several times is fetched once; adjacent
// local bytes form one run.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "commun/erreur.hpp"
#include "maj/morceaux/morceaux_locaux.hpp"
#include "maj/morceaux/decoupage.hpp"
#include "maj/morceaux/index_morceaux.hpp"

namespace kavri::maj {

enum class Origine {
    enPlace,  // the installed file holds these bytes at the same offset
    local,    // a local source holds them at `local`
    serveur,  // the content of the fetched chunk `numero`
};

struct Placement {
    Origine origine = Origine::serveur;
    std::int64_t longueur = 0;  // bytes of the new file
    EmplacementLocal local;     // enPlace, local
    std::uint32_t numero = 0;   // serveur
    friend bool operator==(const Placement&, const Placement&) = default;
};

// A chunk to fetch: its number in the file, where its stored form lies in
// the object and how long it is there.
struct MorceauManquant {
    std::uint32_t numero = 0;
    std::int64_t debut = 0;
    std::uint32_t stocke = 0;
    Morceau morceau;
    friend bool operator==(const MorceauManquant&, const MorceauManquant&) = default;
};

class PlanAssemblage {
public:
    // The groups whose lower part the plan needs: those no source holds whole.
    static std::vector<std::size_t> partiesNecessaires(const IndexMorceaux& index, const MorceauxLocaux& catalogue);

    // `parties[g]`: the chunks of group g, read from its lower part, for
    // every group of partiesNecessaires (others may be empty). `installe`:
    // the installed file's number in the catalogue, when it is there.
    static Resultat<PlanAssemblage> calculer(const IndexMorceaux& index, std::span<const std::vector<Morceau>> parties,
                                             const MorceauxLocaux& catalogue, std::optional<std::size_t> installe);

    // The new file's bytes in order.
    const std::vector<Placement>& placements() const { return placements_; }
    // The chunks to fetch, each once, in object order.
    const std::vector<MorceauManquant>& manquants() const { return manquants_; }
    // The content bytes of the chunks to fetch.
    std::int64_t octetsManquants() const;

private:
    void ajouterLocal(EmplacementLocal ou, std::int64_t longueur, std::int64_t sortie,
                      std::optional<std::size_t> installe);

    std::vector<Placement> placements_;
    std::vector<MorceauManquant> manquants_;
};

}  // namespace kavri::maj
