#pragma once
// The local files that may give chunks of one new file (its installed
// version, files that the plan deletes), and the chunks and groups each
// holds, found by hash and by group key. A chunk or group that several
// sources hold is taken from the first one added.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "maj/morceaux/decoupage.hpp"
#include "maj/morceaux/index_morceaux.hpp"

namespace kavri::maj {

// Hash-table key of a chunk's hash, whose bytes are already uniform.
struct HacheIdMorceau {
    std::size_t operator()(const IdMorceau& e) const;
};

// Bytes of a local source: its number in the catalogue and an offset in it.
struct EmplacementLocal {
    std::size_t source = 0;
    std::int64_t position = 0;
    friend bool operator==(const EmplacementLocal&, const EmplacementLocal&) = default;
};

class MorceauxLocaux {
public:
    // Adds the file `chemin`, cut into `morceaux`; returns its number.
    std::size_t ajouter(std::string chemin, std::span<const Morceau> morceaux);
    // The sources' paths, by number.
    const std::vector<std::string>& chemins() const { return chemins_; }
    // Where a source holds the content of `m` (its hash and length).
    std::optional<EmplacementLocal> morceau(const Morceau& m) const;
    // Where a source holds, in one run, exactly the chunks of `g`.
    std::optional<EmplacementLocal> groupe(const GroupeIndex& g) const;

private:
    struct Local {
        EmplacementLocal ou;
        std::uint32_t nombre = 0;  // a chunk's length, a group's count of chunks
    };
    std::vector<std::string> chemins_;
    std::unordered_map<IdMorceau, Local, HacheIdMorceau> morceaux_;
    std::unordered_map<IdMorceau, Local, HacheIdMorceau> groupes_;
};

}  // namespace kavri::maj
