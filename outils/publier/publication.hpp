#pragma once
// Publication: turns a game folder into what the update server hosts.
//
//   SORTIE/fichiers/<h0h1>/<h>      an object stored raw
//   SORTIE/fichiers/<h0h1>/<h>.gz   an object stored as one gzip member,
//                                   when that form is smaller; a game file
//                                   of 8 MiB or more as one gzip member per
//                                   chunk of its content, concatenated
//   SORTIE/fichiers/<h0h1>/<hi>     the chunk index of such a file, raw,
//                                   named in its manifest entry ("index")
//   SORTIE/manifest.json            the manifest, compact JSON
//   SORTIE/manifest.json.sig        Base64 of its Ed25519 signature + "\n"
//   SORTIE/paquet/jeu-v<N>.zip      on request, the whole game as one zip
//                                   archive, named in the manifest
//   SORTIE/manifestes/manifest-v<N>.json  the publisher's own copy of each
//                                   manifest, for garbage collection (not served)
//   SORTIE/canaux/<C>/manifest.json(.sig), SORTIE/canaux/<C>/manifestes/...
//                                   the same for the named channel C, whose
//                                   manifest says "canal": C; its package is
//                                   SORTIE/paquet/<C>/jeu-v<N>.zip, and the
//                                   objects and roots are the tree's own
//
// The tree is locked (".kavri-verrou") while a publication runs.
//
// Objects are named by the SHA-256 of their content, so one content is
// stored once, and an object already present is reused. Everything is
// written under a temporary name and renamed into place: an interrupted
// publication never leaves a half-written file under a final name, and the
// manifest is replaced only once every object it names is in place, its
// signature right after it.
//
// Files that each player has his own of in the game folder (the launcher's
// settings, language, log, state and temporary folder, and the game's
// settings "Data/Etc/ps.dat") are never published: their presence fails the
// publication, or they are left out on request.
//
// The package holds every game file under its manifest path, in the
// manifest's order. A content whose object is stored as one gzip member goes
// in deflated, its deflate data copied from the object (and inflated on the
// way to check it); any other, chunked ones included, is stored. Its bytes depend on paths and contents
// only, so a publication that does not change them leaves the package file
// as it was.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "maj/manifeste.hpp"
#include "publier/zip_ecriture.hpp"

namespace kavri::publier {

// The game a manifest is for, unless told otherwise: the one launchers are
// built for by default.
inline constexpr std::string_view identifiantJeuParDefaut = "kavri-morvane";
// Days a manifest stays applicable: a weekly re-signature keeps three weeks
// of margin for missed runs.
inline constexpr std::int64_t expireJoursParDefaut = 30;

struct Options {
    std::string jeu;     // the game folder
    std::string sortie;  // the tree the server hosts
    std::string cle;     // the private key file
    std::string identifiants;  // the bucket's credentials file, kept out of the tree like the key; empty: none
    std::int64_t version = 0;
    // The channel published to: a channel name, or empty for the default one.
    std::string canal;
    std::string exe;                     // "/"-separated, relative to the game folder
    std::vector<std::string> arguments;  // given to the game, one per element
    std::string dossier;                 // the game's working folder; empty: the game folder
    std::string launcher;                // the launcher executable to publish; empty: none
    // The authority (PEM) that the launcher's Authenticode signature must
    // verify with, when releases are signed; empty: not checked.
    std::string autoriteSignature;
    std::string nom;
    std::string libelle;
    std::vector<std::string> miroirs;  // other base URLs of the same tree, each ending with "/"
    std::string date;  // empty: the current UTC time, as 2026-01-31T12:00:00Z
    std::string identifiantJeu = std::string(identifiantJeuParDefaut);  // the manifest's "jeu"
    // The manifest's "expire": this many days from now.
    std::int64_t expireJours = expireJoursParDefaut;
    int taches = 0;    // parallel workers; 0: one per processor (at most 16)
    bool paquet = false;       // also the full-game package
    // Cuts game files of maj::tailleMinDecoupe bytes or more into chunks,
    // with an index, so that launchers can fetch only the chunks that changed.
    bool decoupe = true;
    // Leaves out the files each player has his own of (the launcher's and
    // "Data/Etc/ps.dat") instead of refusing the publication.
    bool exclureFichiersDuJoueur = false;
    // Keeps the manifest in the history ("manifestes/"); off when the tree is
    // then sent to a bucket, whose upload keeps it once players can fetch it.
    bool garderHistorique = true;
    // Rolls the release out to this share of the players (ten-thousandths,
    // 1..9999) instead of serving it to all: see deploiement.hpp.
    std::optional<std::int64_t> part;
    // With `part` (0 allowed): the players outside the share pre-load the
    // release, which the served manifest flags for it.
    bool precharger = false;
    SeuilsZip64 seuilsZip64;   // where its Zip64 records start (tests of readers)
};

// A progress report: `fait` of `total` units of the step.
struct Avancement {
    std::string_view etape;  // "fichiers hachés", "objets", "paquet"
    std::int64_t fait = 0;
    std::int64_t total = 0;
};

struct PaquetPublie {
    std::string chemin;  // relative to the output, "/"-separated
    std::string h;       // SHA-256 of the zip file
    std::int64_t t = 0;  // its size
    bool ecrit = false;  // false: the file in place already held these bytes
};

struct Bilan {
    std::int64_t fichiers = 0;          // game files in the manifest
    std::int64_t octets = 0;            // their total size
    std::int64_t objets = 0;            // distinct contents, the launcher's included
    std::int64_t objetsEcrits = 0;
    std::int64_t objetsReutilises = 0;
    std::int64_t octetsEcrits = 0;      // bytes of the objects written
    std::string clePublique;            // the signing key, as the launcher integrates it
    std::vector<std::string> dossiersVides;  // folders without files: a manifest lists files only
    std::vector<std::string> fichiersDuJoueurExclus;  // left out by `exclureFichiersDuJoueur`
    std::optional<PaquetPublie> paquet;
};

// Publishes `options.jeu` into `options.sortie`. `avancement` may be empty;
// it is called by one thread at a time, the caller's or a worker's.
Resultat<Bilan> publier(const Options& options, const std::function<void(const Avancement&)>& avancement = {});

// True when `chemin` is the folder `dossier` or lies inside it, letter
// case ignored (a case-insensitive file system cannot hide one in the other).
Resultat<bool> estDans(const std::string& chemin, const std::string& dossier);

// Writes `m` as the manifest of its channel into `sortie` with its signature
// by the seed `graine`, each under a temporary name renamed into place, the
// manifest first; with `historique`, its copy in the channel's history
// before both.
Statut ecrireManifesteSigne(const std::string& sortie, const maj::Manifeste& m, std::string_view graine,
                            bool historique);

}  // namespace kavri::publier
