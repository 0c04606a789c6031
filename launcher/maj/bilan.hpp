#pragma once
// The outcome report of an update run: what the run was, how it ended and
// what it cost, as the query of one GET of "kavri-bilan" that the service's
// access logs keep. It carries no identifier, no path and nothing of the
// player's machine: only the fields below.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "commun/erreur.hpp"

namespace kavri::maj {

// The static path the report is sent to, under the base URL.
inline constexpr std::string_view cheminBilan = "kavri-bilan";

// What the run set out to do.
enum class EvenementBilan : std::uint8_t {
    installation,  // nothing was installed before
    miseAJour,     // a newer version, or files to repair
    verification,  // a check that found nothing to do, or that got no manifest
    launcher,      // the launcher replaced its own executable
};

enum class ResultatBilan : std::uint8_t { reussi, echec, annule };

// The error kinds the report tells apart.
enum class CategorieErreur : std::uint8_t {
    reseau,      // no connection, no answer in time, a cut or too slow body
    serveur,     // an unexpected status, content that fails its check, a refused manifest
    signature,   // a signature or a root of trust refused
    perime,      // information out of date: expired, or older than the installed version
    autreJeu,    // a manifest of another game
    autreCanal,  // a manifest of another channel than the one followed
    espace,      // not enough room on the game's disk
    ecriture,    // a file of the game folder could not be written
    annule,      // the player stopped the run
    autre,
};

// The short name of each value, as the query carries it.
std::string_view nomEvenement(EvenementBilan e);
std::string_view nomResultat(ResultatBilan r);
std::string_view nomCategorie(CategorieErreur c);

// The category of the error that ended a run; `annule`: the run was cancelled.
CategorieErreur categorieErreur(const Erreur& erreur, bool annule);

struct Bilan {
    EvenementBilan Evenement = EvenementBilan::verification;
    ResultatBilan Resultat = ResultatBilan::reussi;
    std::optional<CategorieErreur> Categorie;  // a failure's
    std::int64_t VersionAvant = 0;
    std::optional<std::int64_t> VersionApres;  // none when no manifest was read
    // The channel and the rollout share the run saw (ten-thousandths);
    // empty, and then not sent, until the launcher knows them.
    std::string Canal;
    std::optional<std::int64_t> Part;
    std::int64_t OctetsPrevus = 0;
    std::int64_t OctetsRecus = 0;
    std::int64_t OctetsEpargnes = 0;  // what files made from chunks did not transfer
    std::int64_t DureeMs = 0;
    std::string Miroir;  // the host of the server that served the run, or empty
    std::string VersionLauncher;
};

// The report's query: "name=value" pairs joined by "&", each value
// percent-encoded, fields without a value left out.
std::string requeteBilan(const Bilan& bilan);
// The pairs of a query, names and values percent-decoded ('+' is a space);
// a pair without '=' has an empty value.
std::vector<std::pair<std::string, std::string>> lireRequete(std::string_view requete);

}  // namespace kavri::maj
