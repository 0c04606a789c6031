#pragma once
// The plan of an update: what a verification found to put in place and to
// delete, and for each file to put in place, where its content comes from.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "maj/manifeste.hpp"

namespace kavri::maj {

// Where the content of a planned file comes from.
enum class Provenance : std::uint8_t {
    serveur,  // its object, fetched from `CheminObjet`, gunzipped when `Z` > 0 and checked against `H`
    copie,    // the placed file of the plan's entry `Modele`, which holds the same object
};

// One file to put in place: the manifest's entry (its path and its object)
// and how its content is obtained. The two members take what would be the
// entry's padding: 88 bytes, as a `Fichier`.
struct FichierPrevu : Fichier {
    Provenance Source = Provenance::serveur;
    std::uint32_t Modele = 0;  // a copy's model: the earlier entry of `ATelecharger` that fetches the object
};
static_assert(sizeof(FichierPrevu) == sizeof(Fichier));

// What a verification found: the result of `Verifier`, not saved.
struct Plan {
    std::vector<FichierPrevu> ATelecharger;  // in manifest order; entries sharing an object each appear
    std::vector<std::string> ASupprimer;     // recorded paths, ascending byte order
    std::int64_t Octets = 0;                 // bytes to transfer, each distinct object once
};

// Adds files to put in place to a plan, in order: the first entry of an
// object fetches it and counts in `Octets`, later ones copy its placed file.
class Planification {
public:
    explicit Planification(Plan& plan) : plan_(plan) {}

    // Plans `fichier`, which outlives this record: its hash is kept as a view.
    void prevoir(const Fichier& fichier);

private:
    Plan& plan_;
    std::unordered_map<std::string_view, std::uint32_t> serveur_;  // hash → the entry that fetches it
};

}  // namespace kavri::maj
