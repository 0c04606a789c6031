#pragma once
// The outcome reports that launchers send after each update run, read back
// from the servers' access logs and summed up per release (the version a
// run went for).
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::publier {

// One run, as its report tells it.
struct Execution {
    double heure = 0;  // when the server logged it, seconds since 1970 UTC
    std::optional<std::int64_t> version;  // the release it went for; none when no manifest was read
    bool reussie = false;
    std::string categorie;  // a failure's or a cancellation's
    std::optional<std::int64_t> part;  // the rollout share it saw, in ten-thousandths
    std::optional<std::int64_t> dureeMs;
    std::int64_t epargnes = 0;
    std::string miroir;
};

// The run of a report's query; none when it lacks its event or its result,
// or when a number in it is not one.
std::optional<Execution> lireExecution(std::string_view requete, double heure);

// The `p`-th percentile (0 < p <= 100) of `valeurs` by the nearest rank:
// the smallest value that at least p % of them do not exceed; none when empty.
std::optional<std::int64_t> centile(std::vector<std::int64_t> valeurs, double p);

// The figures of a set of runs.
struct Synthese {
    std::int64_t executions = 0;
    std::int64_t reussies = 0;
    std::map<std::string, std::int64_t> echecs;  // by category
    std::vector<std::int64_t> durees;
    std::int64_t epargnes = 0;
    std::map<std::string, std::int64_t> miroirs;  // runs by host

    void ajouter(const Execution& e);
};

// Writes, per release in version order (then the runs without one) and for
// them all: runs, success rate, failures by category, median and 95th
// percentile of the duration, bytes saved by chunks, mirrors used; then the
// count of unreadable lines.
void ecrireSyntheses(std::ostream& sortie, const std::vector<Execution>& executions, std::int64_t illisibles);

}  // namespace kavri::publier
