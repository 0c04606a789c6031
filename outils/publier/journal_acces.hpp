#pragma once
// Access logs of the servers that serve the tree, read line by line: nginx's
// combined format, the format the project's nginx set-up writes ("$status
// $bytes_sent \"$request\" $msec") and varnishncsa's default one (the
// combined format, the request's address absolute). A log whose name ends
// in ".gz" is read through gzip (any number of members).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::publier {

// What a log line tells of one request.
struct RequeteJournal {
    double heure = 0;    // seconds since 1970 UTC
    std::string cible;   // the request's path and query, as sent
};

// The request of one line, or none when the line is in none of the formats.
std::optional<RequeteJournal> lireLigneAcces(std::string_view ligne);

// The query of a request for "kavri-bilan" (at any folder of the tree), or
// none for any other path.
std::optional<std::string_view> requeteDeBilan(std::string_view cible);

// Calls `f` with each line of the log at `chemin`, without its end of line.
Statut pourChaqueLigneJournal(const std::string& chemin, const std::function<void(std::string_view)>& f);

}  // namespace kavri::publier
