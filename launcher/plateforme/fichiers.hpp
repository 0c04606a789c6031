#pragma once
// Files and folders. Paths are UTF-8 text; on Windows they are converted to
// UTF-16 at each call, so non-ASCII names work in both builds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "plateforme/possede.hpp"

namespace kavri::plateforme {

struct InfoFichier {
    bool dossier = false;
    std::int64_t taille = 0;
    std::int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970 UTC
    bool lectureSeule = false;  // Windows: the read-only attribute; posix: no owner-write bit
};

// Information on an existing file or folder; an error when it is absent or
// cannot be looked up. `estAbsent` tells the first case apart.
Resultat<InfoFichier> infoFichier(const std::string& chemin);
bool estAbsent(const Erreur& e);
// True when `e` (or the error it wraps) is the system's "no space left on
// the device".
bool estDisquePlein(const Erreur& e);
bool existe(const std::string& chemin);

// Creates the folder and its missing parents (mode 0755); an existing folder is fine.
Statut creerDossiers(const std::string& chemin);
// Renames, replacing an existing target in one step. On Windows, a file
// that another program holds for a moment (an antivirus scanner) is waited
// for, about 2.5 s at most; the error then names the holding program when the
// system can tell. Tests can inject failures here (plateforme/pannes.hpp).
Statut renommer(const std::string& source, const std::string& cible);
// Deletes a file or an empty folder, a read-only one too, waiting as
// `renommer` does; an absent path is an error `estAbsent` recognises.
Statut supprimer(const std::string& chemin);
// Deletes a folder and everything in it; an absent path is fine.
Statut supprimerTout(const std::string& chemin);

struct EntreeDossier {
    std::string nom;
    bool dossier = false;
};
// The folder's entries, without "." and "..", in no particular order.
Resultat<std::vector<EntreeDossier>> listerDossier(const std::string& chemin);

// Sets or clears write permission (Windows: the read-only attribute).
Statut changerLectureSeule(const std::string& chemin, bool lectureSeule);
// Posix permission bits; on Windows only the owner-write bit is applied.
Statut changerMode(const std::string& chemin, unsigned mode);
// Gives a file its execute permission (posix: mode 0755); nothing to do on
// Windows, whose files have no such permission.
Statut rendreExecutable(const std::string& chemin);

// An open file; destroying it closes it.
class Fichier {
public:
    // `lectureVerrouillee` reads, and until the file is closed others may
    // read it too but neither write, rename nor delete it, so that what was
    // checked in it stays what is used. Posix has no such lock: there it
    // is `lecture`.
    // `creerExclusif` creates the file and fails when it exists already.
    enum class Mode { lecture, lectureVerrouillee, creerTronquer, ajout, creerExclusif };
    static Resultat<Fichier> ouvrir(const std::string& chemin, Mode mode);
    // Creates a new file with a unique name in `dossier`, its name being
    // `prefixe` + a random part + `suffixe`; fails rather than reuse a name.
    static Resultat<Fichier> creerUnique(const std::string& dossier, std::string_view prefixe,
                                         std::string_view suffixe);

    Fichier(Fichier&& autre) noexcept = default;
    Fichier& operator=(Fichier&& autre) noexcept = default;

    const std::string& chemin() const { return chemin_; }
    // Reads up to `taille` bytes; 0 at the end of the file.
    Resultat<std::size_t> lire(char* tampon, std::size_t taille);
    // Reads up to `taille` bytes from byte `position` on, whatever the current
    // position; 0 at or beyond the end of the file. The current position is
    // unspecified afterwards: mix it with `lire` on a file only with care.
    Resultat<std::size_t> lireA(std::int64_t position, char* tampon, std::size_t taille);
    // Writes every byte or fails.
    Statut ecrire(const char* donnees, std::size_t taille);
    Resultat<std::int64_t> taille() const;
    // Flushes to the disk (for files that must survive a crash).
    Statut synchroniser();
    // Closes and reports the error a buffered write may give at close.
    Statut fermer();

private:
    Fichier(Descripteur descripteur, std::string chemin);
    Descripteur descripteur_;
    std::string chemin_;
};

// The whole file, or an error; refuses a file larger than `maximum` bytes.
Resultat<std::string> lireFichier(const std::string& chemin, std::int64_t maximum);
// Creates or truncates the file and writes `donnees`.
Statut ecrireFichier(const std::string& chemin, std::string_view donnees);

// The user's temporary folder, without a final separator (Windows: as
// GetTempPathW reports it; posix: TMPDIR, else "/tmp").
Resultat<std::string> dossierTemporaire();

}  // namespace kavri::plateforme
