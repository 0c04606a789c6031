/*
 * Implements the file layer on posix calls: folder operations on paths, and Fichier, which owns an
 * open descriptor. A failing call leaves its code in errno, which erreurChemin turns, through
 * erreurSysteme, into a French message with the path in front. That code must be read before
 * another call can overwrite it, hence the copies kept in several places. Renames, single
 * deletions and writes first ask panneInjectee whether to simulate a fault; supprimerTout does not
 * ask.
 */
#include "plateforme/fichiers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers_commun.hpp"
#include "plateforme/pannes.hpp"

namespace kavri::plateforme {

namespace {

Erreur erreurSysteme(int code) {
    const CodeSysteme systeme{static_cast<std::uint32_t>(code)};
    const char* texte = nullptr;
    switch (code) {
        // ENOENT and ENOTDIR both carry ErrAbsent: in either case nothing exists at that path. The
        // other codes get only a text and the system code.
        case ENOENT: return Erreur("fichier introuvable", ErrAbsent(), systeme);
        case ENOTDIR: return Erreur("un élément du chemin n'est pas un dossier", ErrAbsent(), systeme);
        case EACCES:
        case EPERM: texte = "accès refusé"; break;
        case EEXIST: texte = "le fichier existe déjà"; break;
        case ENOTEMPTY: texte = "dossier non vide"; break;
        case EISDIR: texte = "c'est un dossier"; break;
        case ENOSPC: texte = "plus de place sur le disque"; break;
        case EDQUOT: texte = "quota de disque dépassé"; break;
        case EROFS: texte = "système de fichiers en lecture seule"; break;
        case EIO: texte = "erreur d'entrée-sortie"; break;
        case EBUSY: texte = "fichier ou dossier occupé"; break;
        case ENAMETOOLONG: texte = "nom trop long"; break;
        case ELOOP: texte = "trop de liens symboliques"; break;
        case EMFILE:
        case ENFILE: texte = "trop de fichiers ouverts"; break;
        case EXDEV: texte = "déplacement impossible d'un disque à un autre"; break;
        case EFBIG: texte = "fichier trop gros"; break;
        case EINVAL: texte = "argument invalide"; break;
        default: return Erreur(fmt("erreur système %d (%s)", code, std::strerror(code)), systeme);
    }
    return Erreur(texte, systeme);
}

// The current errno, with the path in front.
Erreur erreurChemin(const std::string& chemin, int code = errno) {
    return erreurf("%s : %w", chemin, erreurSysteme(code));
}

struct FermetureDossier {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using Dossier = std::unique_ptr<DIR, FermetureDossier>;

int fd(const Descripteur& d) { return static_cast<int>(d.get()); }

// An empty folder gives the name alone, and "/" with "x" gives "/x", without a doubled slash.
std::string joindre(const std::string& dossier, std::string_view nom) {
    std::string r = dossier;
    if (!r.empty() && r.back() != '/') r += '/';
    r += nom;
    return r;
}

// stat follows links, so a link to a folder counts as one; any failure of stat counts as "no".
bool estDossier(const std::string& chemin) {
    struct stat st;
    return ::stat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `chemin` and its missing parents; the errno of the failure, or 0.
int creerDossiersCode(const std::string& chemin) {
    // Most folders asked for exist already: one stat then, not a failed mkdir and a stat.
    if (estDossier(chemin)) return 0;
    if (::mkdir(chemin.c_str(), 0755) == 0) return 0;
    // Saved at once, because the stat of estDossier further down may change errno.
    int code = errno;
    if (code == ENOENT) {
        std::string p = dossierParent(chemin);
        // Ends the recursion where no higher parent is left. For "a/b/c" with only "a" present,
        // the first mkdir gives ENOENT, the recursive call creates "a/b", and the second mkdir
        // creates "c".
        if (!p.empty() && p != chemin) {
            if (int c = creerDossiersCode(p); c != 0) return c;
            if (::mkdir(chemin.c_str(), 0755) == 0) return 0;
            code = errno;
        }
    }
    // An existing folder (also one made meanwhile by someone else) is fine.
    if (estDossier(chemin)) return 0;
    return code;
}

// Deletes the entry `nom` of the open folder `parentFd`, without following
// symbolic links: a link is removed, never what it points to.
Statut supprimerDans(int parentFd, const char* nom, const std::string& chemin) {
    // Tried first without asking for the type: files and links go in this one call, and only a
    // refusal leads to the folder path below.
    if (::unlinkat(parentFd, nom, 0) == 0) return {};
    const int codeUnlink = errno;
    // An entry already gone is the result wanted, so it counts as success.
    if (codeUnlink == ENOENT || codeUnlink == ENOTDIR) return {};
    // Linux refuses to unlink a folder with EISDIR, other systems with EPERM.
    if (codeUnlink != EISDIR && codeUnlink != EPERM) return echec(erreurChemin(chemin));
    // O_NOFOLLOW makes the open fail if the entry is a link, including one put in the folder's
    // place since the unlink.
    Descripteur dossier(::openat(parentFd, nom, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dossier) {
        if (errno == ENOENT) return {};
        // Not a folder after all: the unlink's own refusal is the answer.
        return echec(erreurChemin(chemin, errno == ENOTDIR || errno == ELOOP ? codeUnlink : errno));
    }
    // `dossier` still owns the descriptor at this point, so it is closed if fdopendir fails.
    Dossier d(::fdopendir(fd(dossier)));
    if (!d) return echec(erreurChemin(chemin));
    dossier.lacher();  // the folder stream closes it now
    Statut resultat;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    while (struct dirent* entree = ::readdir(d.get())) {
        if (std::strcmp(entree->d_name, ".") == 0 || std::strcmp(entree->d_name, "..") == 0) continue;
        // The entry is reached from the open folder's descriptor; the joined path serves the
        // messages and does not steer the deletion.
        resultat = supprimerDans(::dirfd(d.get()), entree->d_name, joindre(chemin, entree->d_name));
        if (!resultat) break;
        errno = 0;
    }
    if (resultat && errno != 0) resultat = echec(erreurChemin(chemin));
    // errno has been read by now, which matters because closing the stream may change it.
    d.reset();
    if (!resultat) return resultat;
    // The folder must be empty here: an entry added during the walk makes this fail with
    // ENOTEMPTY.
    if (::unlinkat(parentFd, nom, AT_REMOVEDIR) != 0 && errno != ENOENT) return echec(erreurChemin(chemin));
    return {};
}

}  // namespace


Resultat<InfoFichier> infoFichier(const std::string& chemin) {
    struct stat st;
    if (::stat(chemin.c_str(), &st) != 0) return echec(erreurChemin(chemin));
    InfoFichier info;
    info.dossier = S_ISDIR(st.st_mode);
    info.taille = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds joined in one count: 2 s and 5 ns give 2000000005.
    info.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Looks at the owner's write bit alone; group and other rights do not matter.
    info.lectureSeule = (st.st_mode & S_IWUSR) == 0;
    return info;
}

Statut creerDossiers(const std::string& chemin) {
    // The code is passed explicitly, since the last stat of creerDossiersCode may have replaced
    // errno.
    if (int code = creerDossiersCode(chemin); code != 0) return echec(erreurChemin(chemin, code));
    return {};
}

// Posix has no lock that makes a rename or a delete fail for a moment (a
// program that holds a file open does not stop either), so neither is retried.
Statut renommer(const std::string& source, const std::string& cible) {
    int code = 0;
    // Only a fault with a code replaces the rename; one without a code is ignored and the real
    // call runs.
    if (auto p = panneInjectee({Operation::renommage, source, cible}); p && p->code)
        code = static_cast<int>(p->code->valeur);
    else if (::rename(source.c_str(), cible.c_str()) != 0)
        code = errno;
    if (code != 0) return echec(erreurf("renommage de %s en %s : %w", source, cible, erreurSysteme(code)));
    return {};
}

Statut supprimer(const std::string& chemin) {
    struct stat st;
    // lstat looks at a link itself, so a link to a folder goes to unlink, not rmdir. Unlike
    // supprimerTout, a missing path is an error here.
    if (::lstat(chemin.c_str(), &st) != 0) return echec(erreurChemin(chemin));
    if (auto p = panneInjectee({Operation::suppression, chemin, {}}); p && p->code)
        return echec(erreurChemin(chemin, static_cast<int>(p->code->valeur)));
    // rmdir takes only an empty folder; a filled one fails with ENOTEMPTY.
    int r = S_ISDIR(st.st_mode) ? ::rmdir(chemin.c_str()) : ::unlink(chemin.c_str());
    if (r != 0) return echec(erreurChemin(chemin));
    return {};
}

Statut supprimerTout(const std::string& chemin) {
    // Without this test the unlink of an empty path would give ENOENT, which supprimerDans reports
    // as success.
    if (chemin.empty()) return echec(std::string("supprimerTout : chemin vide"));
    // AT_FDCWD resolves a relative path from the current folder; an absolute path ignores it.
    return supprimerDans(AT_FDCWD, chemin.c_str(), chemin);
}

Resultat<std::vector<EntreeDossier>> listerDossier(const std::string& chemin) {
    Dossier d(::opendir(chemin.c_str()));
    if (!d) return echec(erreurChemin(chemin));
    std::vector<EntreeDossier> entrees;
    errno = 0;
    while (struct dirent* entree = ::readdir(d.get())) {
        if (std::strcmp(entree->d_name, ".") == 0 || std::strcmp(entree->d_name, "..") == 0) continue;
        bool dossier = entree->d_type == DT_DIR;
        // Some file systems do not fill in d_type, so the entry is examined. Links are not
        // followed, which matches DT_DIR: a link to a folder is not listed as a folder. A failed
        // fstatat lists the entry as a file.
        if (entree->d_type == DT_UNKNOWN) {
            struct stat st;
            dossier = ::fstatat(::dirfd(d.get()), entree->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entrees.push_back({entree->d_name, dossier});
        // A failed fstatat above may have left a code that would pass for a readdir error.
        errno = 0;
    }
    if (errno != 0) return echec(erreurChemin(chemin));
    return entrees;
}

Statut changerLectureSeule(const std::string& chemin, bool lectureSeule) {
    struct stat st;
    if (::stat(chemin.c_str(), &st) != 0) return echec(erreurChemin(chemin));
    // Keeps the permission and special bits and drops the file type that st_mode also holds.
    mode_t mode = st.st_mode & 07777;
    // Setting removes the write right for everyone, clearing gives it back to the owner alone:
    // 0664 becomes 0444, then 0644.
    mode = lectureSeule ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(chemin.c_str(), mode) != 0) return echec(erreurChemin(chemin));
    return {};
}

Statut changerMode(const std::string& chemin, unsigned mode) {
    if (::chmod(chemin.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return echec(erreurChemin(chemin));
    return {};
}

Statut rendreExecutable(const std::string& chemin) { return changerMode(chemin, 0755); }

Resultat<std::string> dossierTemporaire() {
    auto d = variableEnvironnement("TMPDIR");
    // An empty TMPDIR counts as unset. Trailing slashes are then removed, "/var/tmp//" giving
    // "/var/tmp", but a lone "/" stays.
    std::string r = d && !d->empty() ? *d : "/tmp";
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

Panne Panne::disquePlein() { return Panne{CodeSysteme{ENOSPC}}; }

// Only ENOSPC counts; an exceeded quota (EDQUOT) does not.
bool estDisquePlein(const Erreur& e) {
    const auto c = e.codeSysteme();
    return c && c->valeur == ENOSPC;
}

Panne Panne::fichierRetenu() { return Panne{CodeSysteme{EBUSY}}; }

Fichier::Fichier(Descripteur d, std::string chemin) : descripteur_(std::move(d)), chemin_(std::move(chemin)) {}

Resultat<Fichier> Fichier::ouvrir(const std::string& chemin, Mode mode) {
    // O_CLOEXEC keeps the descriptor from passing to programs that this process executes.
    int options = O_CLOEXEC;
    switch (mode) {
        // Both read modes open alike here; no lock is taken.
        case Mode::lecture:
        case Mode::lectureVerrouillee: options |= O_RDONLY; break;
        case Mode::creerTronquer: options |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case Mode::ajout: options |= O_WRONLY | O_CREAT | O_APPEND; break;
        case Mode::creerExclusif: options |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    int fd;
    // A signal may interrupt the open, which is then repeated. The mode 0644 matters only when a
    // file is created, and the umask reduces it.
    do fd = ::open(chemin.c_str(), options, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return echec(erreurChemin(chemin));
    return Fichier(Descripteur(fd), chemin);
}

Resultat<Fichier> Fichier::creerUnique(const std::string& dossier, std::string_view prefixe, std::string_view suffixe) {
    return creerNomUnique(dossier, prefixe, suffixe, [&](const std::string& nom) -> std::optional<Resultat<Fichier>> {
        std::string chemin = joindre(dossier, nom);
        // O_EXCL checks and creates in one step, so an existing file is never opened or
        // overwritten.
        int fd = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return Fichier(Descripteur(fd), chemin);
        if (errno != EEXIST && errno != EINTR) return echec(erreurChemin(chemin));
        // A taken name or an interrupted open yields no file and no error, and creerNomUnique
        // decides what follows.
        return std::nullopt;
    });
}

Resultat<std::size_t> Fichier::lire(char* tampon, std::size_t taille) {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    for (;;) {
        ssize_t n = ::read(fd(descripteur_), tampon, taille);
        // May be fewer bytes than asked; 0 means the end of the file when `taille` is not 0.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return echec(erreurChemin(chemin_));
    }
}

Resultat<std::size_t> Fichier::lireA(std::int64_t position, char* tampon, std::size_t taille) {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    if (position < 0) return echec(erreurChemin(chemin_, EINVAL));
    for (;;) {
        // pread leaves the file's own position alone, so this does not disturb a sequence of
        // `lire` calls.
        ssize_t n = ::pread(fd(descripteur_), tampon, taille, static_cast<off_t>(position));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return echec(erreurChemin(chemin_));
    }
}

Statut Fichier::ecrire(const char* donnees, std::size_t taille) {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    // write may take only part of the data, so the loop goes on with the rest. After an error, the
    // bytes of earlier turns stay in the file.
    while (taille > 0) {
        std::size_t demande = taille;
        if (auto p = panneInjectee({Operation::ecriture, chemin_, {}, taille})) {
            if (p->code) return echec(erreurChemin(chemin_, static_cast<int>(p->code->valeur)));
            // The injector is asked again at each turn: for 100 bytes, a fault that always allows
            // 30 gives writes of 30, 30, 30 and 10.
            demande = std::min(demande, p->octets);
        }
        ssize_t n = demande == 0 ? 0 : ::write(fd(descripteur_), donnees, demande);
        if (n < 0) {
            if (errno == EINTR) continue;
            return echec(erreurChemin(chemin_));
        }
        // With bytes still to write, a result of 0 would repeat without end, so it is reported as
        // a full disk.
        if (n == 0) return echec(erreurChemin(chemin_, ENOSPC));
        donnees += n;
        taille -= static_cast<std::size_t>(n);
    }
    return {};
}

Resultat<std::int64_t> Fichier::taille() const {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    struct stat st;
    if (::fstat(fd(descripteur_), &st) != 0) return echec(erreurChemin(chemin_));
    return static_cast<std::int64_t>(st.st_size);
}

Statut Fichier::synchroniser() {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    if (::fsync(fd(descripteur_)) != 0) return echec(erreurChemin(chemin_));
    return {};
}

Statut Fichier::fermer() {
    // lacher empties descripteur_ below, even when close fails, so a second `fermer` or a later
    // read or write ends in erreurFermee.
    if (!descripteur_) return echec(erreurFermee(chemin_));
    // The descriptor is released even when close reports an error (EINTR
    // included), so it is never closed twice.
    if (::close(static_cast<int>(descripteur_.lacher())) != 0 && errno != EINTR) return echec(erreurChemin(chemin_));
    return {};
}

}  // namespace kavri::plateforme
