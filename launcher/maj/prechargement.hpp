#pragma once
// What a pre-load leaves in "kavri-temp" for the update to the release it
// fetched: a list of its objects, so that updates to earlier releases,
// which empty that folder once applied, spare their files.
#include <cstdint>
#include <string>

#include "commun/erreur.hpp"
#include "maj/manifeste.hpp"
#include "maj/plan.hpp"

namespace kavri::maj {

// The list's name in "kavri-temp".
inline constexpr std::string_view nomListePrechargement = "prechargement";

// Writes into the folder `temporaire` the list of the objects that `plan`
// of release `version` fetches: its version on the first line, one object
// hash a line after it.
Statut noterPrechargement(const std::string& temporaire, std::int64_t version, const Plan& plan);

// Empties the folder `temporaire` once release `version` is applied, but
// for the files of a pre-load of a later release (each named after one of
// its objects) and its list.
void viderTemporaire(const std::string& temporaire, std::int64_t version);

}  // namespace kavri::maj
