#pragma once
// The installation state of the update engine: what the launcher installed
// in the game folder, kept there as "kavri-etat.json".
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "maj/manifeste.hpp"

namespace kavri::maj {

// What the launcher last saw or wrote of one game file.
struct EtatFichier {
    std::string C;           // "c": the path as the manifest writes it
    std::string H;           // "h": SHA-256 of the content
    std::int64_t T = 0;      // "t": size in bytes
    std::int64_t Mtime = 0;  // "m": modification time, nanoseconds since 1970 UTC
};

struct Etat {
    std::int64_t Version = 0;        // "version": 0 when nothing was ever completely installed
    std::string Libelle;             // "libelle"
    std::optional<Lancement> Lancer;  // "lancer"
    // "fichiers": keyed by the lower-case path. Ordered, because the file
    // lists its keys in ascending byte order (std::string compares bytes as
    // unsigned): writing walks the map as it is and reading a sorted file
    // inserts at the end. std::less<> lets lookups take a string_view.
    std::map<std::string, EtatFichier, std::less<>> Fichiers;
    // "en_cours": the files that an update set out to write and that no
    // record vouches for yet, keyed like `Fichiers`, with the content it
    // would place (no time: "c", "h" and "t" only). Saved before the update's
    // first write, so that a run killed before its final save leaves them
    // known to the next one.
    std::map<std::string, EtatFichier, std::less<>> EnCours;
    std::int64_t PsDefaut = 0;  // "ps_defaut_applique": 0 means never
    // "miroirs": the installed version's mirrors, asked for the manifest when
    // the base URL cannot give it.
    std::vector<std::string> Miroirs;
    // "serveur": the mirror that the last run preferred, asked first among
    // them; empty for the base URL.
    std::string Serveur;
    // "jeu": the game of the last manifest applied that named one; a
    // manifest that names none is then refused.
    std::string Jeu;
    // "racine_plancher": the version of the last root whose floor was
    // applied; 0 when none was.
    std::int64_t RacinePlancher = 0;
    // "place": the launcher's place among the players for staged rollouts,
    // 0 to 9999, drawn once (when a rollout first needs it) and kept; never
    // sent anywhere.
    std::optional<std::int64_t> Place;
    // "canal": the channel of the last manifest applied; empty for the
    // default channel.
    std::string Canal;
};

}  // namespace kavri::maj
