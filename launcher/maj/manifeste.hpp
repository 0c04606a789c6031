#pragma once
// The manifest: the signed list of everything an update installs, its JSON
// decoding and its checks. Nothing in a manifest is trusted before its
// signature has been verified (`Lire`, client.hpp) and `Valider` has passed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri {
class EcrivainJson;
}

namespace kavri::maj {

// How to start the game.
struct Lancement {
    std::string Exe;                     // "exe": relative to the game folder, "/"-separated
    std::vector<std::string> Arguments;  // "arguments": one per element
    std::string Dossier;                 // "dossier": working folder; empty means the game folder
};

// A content-addressed object on the update server.
struct Objet {
    std::string H;       // "h": SHA-256 of the content, 64 lower-case hex digits
    std::int64_t T = 0;  // "t": size of the content in bytes
    std::int64_t Z = 0;  // "z": size of the gzip object on the server; 0: stored raw

    // Server path of the object, relative to the base URL.
    std::string CheminObjet() const;
    // Bytes a download of the object transfers.
    std::int64_t TailleTelechargee() const { return Z > 0 ? Z : T; }
};

// One game file: the object it holds, whose members "h", "t" and "z" stand
// at the same level of the JSON object as its path "c" and "u". The object
// is a base, so that a file is passed wherever its object is asked for.
struct Fichier : Objet {
    std::string C;   // "c": path relative to the game folder, "/"-separated
    bool U = false;  // "u": installed only while missing, never checked or replaced
};

// The whole game as one zip archive.
struct Paquet {
    std::string Chemin;        // "chemin": relative to the base URL, begins with "paquet/"
    std::int64_t Version = 0;  // "version"
    std::string H;             // "h": SHA-256 of the zip file
    std::int64_t T = 0;        // "t": size of the zip file
};

// The index of a chunked file's object ("index" in its file entry): itself
// an object of the server, stored raw, with the size and hash of its header
// and upper level, which a client fetches first.
struct IndexFichier {
    std::string H;        // "h": SHA-256 of the whole index
    std::int64_t T = 0;   // "t": its size
    std::string HH;       // "hh": SHA-256 of its header and upper level
    std::int64_t TH = 0;  // "th": their size
    friend bool operator==(const IndexFichier&, const IndexFichier&) = default;
};

// A release being rolled out ("deploiement" in the served manifest): the
// served manifest stays the previous release and names the new one, a
// complete manifest published as `cheminManifesteDesigne(H)`, by the hash
// and size of its bytes (that binding authenticates it), for the share
// `Part` of the players. Launchers that predate the key ignore it.
struct Deploiement {
    std::int64_t Version = 0;  // "version": the designated release's version
    std::string H;             // "h": SHA-256 of the designated manifest's bytes
    std::int64_t T = 0;        // "t": their size
    std::int64_t Part = 0;     // "part": the share, in ten-thousandths of the players
    // "prechargement": the players outside the share fetch the release's
    // objects ahead of its launch; written only when true.
    bool Prechargement = false;
    friend bool operator==(const Deploiement&, const Deploiement&) = default;
};

// The whole of the players, in the unit of `Deploiement::Part`.
inline constexpr std::int64_t partTotale = 10000;

// Server path of the designated manifest whose bytes hash to `h`.
std::string cheminManifesteDesigne(std::string_view h);

struct Manifeste {
    std::int64_t Format = 0;   // "format": only 1 is supported
    std::int64_t Version = 0;  // "version": version of the game content, positive
    std::string Date;          // "date"
    std::string Nom;           // "nom"
    std::string Libelle;       // "libelle": label shown instead of the version number
    Lancement Lancer;          // "lancer"
    std::optional<Objet> Launcher;             // "launcher": the current launcher executable
    std::optional<::kavri::maj::Paquet> Paquet;  // "paquet"
    // "miroirs": other base URLs that serve the same tree, in order of
    // preference after the launcher's own; launchers that predate the key
    // ignore it.
    std::vector<std::string> Miroirs;
    // "expire": the UTC time (RFC 3339, "Z") after which the manifest is no
    // longer applied; empty in manifests that predate it: never.
    std::string Expire;
    // "jeu": the game the manifest is for; empty in manifests that predate it.
    std::string Jeu;
    // "deploiement": the release rolled out to a share of the players, if any.
    std::optional<::kavri::maj::Deploiement> Deploiement;
    // "canal": the channel the manifest is published to; empty for the
    // default channel, which launchers that predate the key follow.
    std::string Canal;
    std::vector<Fichier> Fichiers;             // "fichiers": in verification order
    // The indexes of chunked files, by the content hash of the file: the
    // index belongs to the content. Kept apart from `Fichier`, which most
    // entries fill without one.
    std::unordered_map<std::string, IndexFichier> Index;

    // The first rule the manifest breaks, or nothing.
    Statut Valider() const;
};

// The most bytes a manifest may describe: the files' sizes and compressed
// sizes together, and the package's or the launcher's own sizes each. Far
// beyond any game (1 EiB), and low enough that no sum the engine makes of
// them, with a byte or two per entry, can overflow 64 bits.
inline constexpr std::int64_t octetsMaxManifeste = std::int64_t{1} << 60;

// The largest manifest document read or written (64 MiB): a manifest of
// 400,000 entries takes about 55 MB.
inline constexpr std::int64_t tailleMaxManifeste = 67108864;

// Decodes manifest JSON into a new record, from exactly these bytes:
// - the document must be one JSON object in valid UTF-8, with nothing after it;
// - keys are matched without regard to (ASCII) letter case, unknown keys and
//   their whole values are ignored, and a repeated key replaces what an
//   earlier one gave (for an object or a list, all of it);
// - integers are 64-bit signed, written without fraction or exponent;
// - a value of the wrong type makes the document unreadable, except null,
//   which leaves a text, integer, flag or "lancer" as it is, removes "launcher"
//   or "paquet", empties a list, and stands for an empty element in a list;
// - a file entry's "index" goes into `Index` under the entry's "h" (the last
//   one given for a hash stays); null removes it.
Resultat<Manifeste> decoderManifeste(std::string_view json);

// The manifest as compact JSON, members in the order of the records; "expire", "jeu", "canal", "libelle",
// "launcher", "paquet", "miroirs", "deploiement", "arguments", "dossier", "z" and "u" only when set,
// "index" last in every file entry whose hash has one (manifeste_ecriture.cpp).
std::string ecrireManifeste(const Manifeste& manifeste);

// Writes `lancement` as a "lancer" object: "exe", then "arguments" and
// "dossier" unless they are empty.
void ecrireLancement(EcrivainJson& json, const Lancement& lancement);

// A relative, "/"-separated path that stays inside the game folder and has
// exactly one spelling, on Windows too; otherwise "chemin refusé : %q".
// Refused: an empty path, a backslash, a colon (alternate data streams) or
// a NUL, a leading "/", an empty element, one ending in a dot or a space
// (Windows drops them, so "." and ".." as well), and a device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, COM and LPT with a superscript 1, 2 or 3)
// in any letter case, with or without an extension.
Statut CheminSur(std::string_view chemin);

// The launcher's own files in the game folder, as lower-case game paths:
// its settings, the language, the launch log and its older generation, the
// installation state, the root of trust and its signatures, each with its
// temporary copy, and the temporary folder with
// everything under it. No update checks, places or deletes them, whatever a
// manifest lists.
bool fichierDuLauncher(std::string_view cle);

// Exactly 64 lower-case hexadecimal digits.
bool hashValide(std::string_view texte);

}  // namespace kavri::maj
