#include "plateforme/fichiers.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers_commun.hpp"
#include "plateforme/pannes.hpp"
#include "plateforme/windows/chemin_systeme.hpp"
#include "plateforme/windows/erreur_windows.hpp"
#include "plateforme/windows/poignee.hpp"
#include "plateforme/windows/programmes_retenant.hpp"

namespace kavri::plateforme {

namespace {

Erreur erreurSysteme(DWORD code) {
    const CodeSysteme systeme{code};
    const char* texte = nullptr;
    switch (code) {
        case ERROR_FILE_NOT_FOUND: return Erreur("fichier introuvable", ErrAbsent(), systeme);
        case ERROR_PATH_NOT_FOUND: return Erreur("chemin introuvable", ErrAbsent(), systeme);
        case ERROR_ACCESS_DENIED: texte = "accès refusé"; break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: texte = "fichier utilisé par un autre programme"; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: texte = "le fichier existe déjà"; break;
        case ERROR_DIR_NOT_EMPTY: texte = "dossier non vide"; break;
        case ERROR_DIRECTORY: texte = "nom de dossier incorrect"; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: texte = "plus de place sur le disque"; break;
        case ERROR_WRITE_PROTECT: texte = "disque protégé en écriture"; break;
        case ERROR_NOT_READY: texte = "périphérique non prêt"; break;
        case ERROR_INVALID_NAME: texte = "nom de fichier incorrect"; break;
        case ERROR_FILENAME_EXCED_RANGE: texte = "nom trop long"; break;
        case ERROR_INVALID_DRIVE: texte = "lecteur introuvable"; break;
        case ERROR_NOT_SAME_DEVICE: texte = "déplacement impossible d'un disque à un autre"; break;
        case ERROR_TOO_MANY_OPEN_FILES: texte = "trop de fichiers ouverts"; break;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_IO_DEVICE: texte = "erreur d'entrée-sortie"; break;
        case ERROR_INVALID_PARAMETER: texte = "argument invalide"; break;
        default: return erreurCodeWindows(code);
    }
    return Erreur(texte, systeme);
}

// The last Windows error, with the path in front.
Erreur erreurChemin(const std::string& chemin, DWORD code = GetLastError()) {
    return erreurf("%s : %w", chemin, erreurSysteme(code));
}

// The error of a rename or a delete that failed with `code`, the files named
// first (`enTete`). When another program holds one of `chemins` and the
// Restart Manager can name it, its name ends the text.
Erreur erreurRetenu(const std::string& enTete, DWORD code, const std::vector<std::string>& chemins) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED)
        if (std::string qui = programmesRetenant(chemins); !qui.empty())
            return erreurf("%s : %w (ouvert par %s)", enTete, erreurSysteme(code), qui);
    return erreurf("%s : %w", enTete, erreurSysteme(code));
}

HANDLE poignee(const Descripteur& d) { return reinterpret_cast<HANDLE>(d.get()); }

bool estSeparateur(char c) { return c == '\\' || c == '/'; }

// Pauses between the attempts of a rename or a delete that another program
// blocks for a moment (an antivirus scanner opens every new executable for a
// few hundred milliseconds after it is written): about 2.5 s in all.
constexpr std::array<std::chrono::milliseconds, 6> pausesRetenu = {
    std::chrono::milliseconds(50),  std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(400), std::chrono::milliseconds(700), std::chrono::milliseconds(1000)};

// Makes `appel` (0, or the Windows code of its failure) again after each
// pause while the failure is one that a program letting go of the file would
// clear: a sharing violation, or access denied where `refusDurable` sees no
// lasting cause. The callers have no context: the wait is short and bounded.
template <class Appel, class RefusDurable>
DWORD avecPatience(Appel appel, RefusDurable refusDurable) {
    static const Contexte sansAnnulation;
    DWORD code = 0;
    (void)avecTentatives(
        sansAnnulation, pausesRetenu,
        [&](int) -> Statut {
            code = appel();
            if (code == 0) return {};
            return echec(erreurSysteme(code));
        },
        [&](const Erreur& e) {
            const DWORD c = e.codeSysteme().value_or(CodeSysteme{}).valeur;
            return c == ERROR_SHARING_VIOLATION || (c == ERROR_ACCESS_DENIED && !refusDurable());
        });
    return code;
}

// `nom` in folder `dossier`, with a backslash unless the folder is written
// with forward slashes only or already ends with a separator.
std::string joindre(const std::string& dossier, std::string_view nom) {
    std::string r = dossier;
    if (!r.empty() && !estSeparateur(r.back()))
        r += (r.find('/') != std::string::npos && r.find('\\') == std::string::npos) ? '/' : '\\';
    r += nom;
    return r;
}

bool estDossier(const std::wstring& chemin) {
    DWORD a = GetFileAttributesW(chemin.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates `chemin` and its missing parents; the Windows error, or 0.
DWORD creerDossiersCode(const std::string& chemin) {
    const std::wstring w = cheminSysteme(chemin);
    // Most folders asked for exist already: one look then, not a failed create and a look.
    if (estDossier(w)) return 0;
    if (CreateDirectoryW(w.c_str(), nullptr)) return 0;
    DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND) {
        std::string p = dossierParent(chemin);
        // A bare drive ("C:") is never created.
        if (!p.empty() && p != chemin && p.back() != ':') {
            if (DWORD c = creerDossiersCode(p); c != 0) return c;
            if (CreateDirectoryW(w.c_str(), nullptr)) return 0;
            code = GetLastError();
        }
    }
    // An existing folder (also one made meanwhile by someone else, or a drive
    // root that Windows refuses to create) is fine.
    if (estDossier(w)) return 0;
    return code;
}

// Removes the read-only attribute that stops DeleteFileW and RemoveDirectoryW.
void rendreModifiable(const std::wstring& chemin, DWORD attributs) {
    if (attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(chemin.c_str(), attributs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Deletes `chemin`, whose attributes are `attributs`, and everything in it.
// Links and junctions are removed themselves, never entered.
Statut supprimerArbre(const std::string& chemin, DWORD attributs) {
    const std::wstring w = cheminSysteme(chemin);
    const bool dossier = attributs & FILE_ATTRIBUTE_DIRECTORY;
    const bool lien = attributs & FILE_ATTRIBUTE_REPARSE_POINT;
    if (dossier && !lien) {
        WIN32_FIND_DATAW donnees;
        PoigneeRecherche r(FindFirstFileW(cheminSysteme(joindre(chemin, "*")).c_str(), &donnees));
        if (!r) {
            DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND) return echec(erreurChemin(chemin, code));
        } else {
            do {
                std::string nom = utf16VersUtf8(reinterpret_cast<const char16_t*>(donnees.cFileName));
                if (nom == "." || nom == "..") continue;
                if (auto s = supprimerArbre(joindre(chemin, nom), donnees.dwFileAttributes); !s) return s;
            } while (FindNextFileW(r.get(), &donnees));
            if (DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) return echec(erreurChemin(chemin, code));
        }
    }
    rendreModifiable(w, attributs);
    BOOL ok = dossier ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
    if (!ok) {
        DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return echec(erreurChemin(chemin, code));
    }
    return {};
}

std::int64_t nanosecondesDepuis1970(const FILETIME& t) {
    // FILETIME counts 100 ns ticks since 1601-01-01 UTC.
    std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

// Readers and writers alike, a locked reader aside, let others read, write,
// rename and delete the file, so an open file does not block the engine's
// renames where Windows allows them.
constexpr DWORD partageTout = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace


Resultat<InfoFichier> infoFichier(const std::string& chemin) {
    WIN32_FILE_ATTRIBUTE_DATA donnees;
    if (!GetFileAttributesExW(cheminSysteme(chemin).c_str(), GetFileExInfoStandard, &donnees))
        return echec(erreurChemin(chemin));
    InfoFichier info;
    info.dossier = donnees.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    info.taille = info.dossier ? 0
                               : static_cast<std::int64_t>((static_cast<std::uint64_t>(donnees.nFileSizeHigh) << 32) |
                                                           donnees.nFileSizeLow);
    info.mtimeNs = nanosecondesDepuis1970(donnees.ftLastWriteTime);
    info.lectureSeule = donnees.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
    return info;
}

Statut creerDossiers(const std::string& chemin) {
    if (DWORD code = creerDossiersCode(chemin); code != 0) return echec(erreurChemin(chemin, code));
    return {};
}

Statut renommer(const std::string& source, const std::string& cible) {
    const std::wstring de = cheminSysteme(source), vers = cheminSysteme(cible);
    DWORD code = avecPatience(
        [&]() -> DWORD {
            if (auto p = panneInjectee({Operation::renommage, source, cible}); p && p->code) return p->code->valeur;
            // No MOVEFILE_COPY_ALLOWED: a rename is one step or nothing, never
            // a copy that could leave a half-written target.
            return MoveFileExW(de.c_str(), vers.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : GetLastError();
        },
        [&] {
            // A read-only target or a folder in its place refuses for good.
            DWORD a = GetFileAttributesW(vers.c_str());
            return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
        });
    if (code != 0) return echec(erreurRetenu(fmt("renommage de %s en %s", source, cible), code, {source, cible}));
    return {};
}

Statut supprimer(const std::string& chemin) {
    const std::wstring w = cheminSysteme(chemin);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return echec(erreurChemin(chemin));
    const bool dossier = a & FILE_ATTRIBUTE_DIRECTORY;
    // Windows refuses to delete a read-only file or folder: the attribute
    // goes first, and comes back if the deletion fails after all.
    rendreModifiable(w, a);
    DWORD code = avecPatience(
        [&]() -> DWORD {
            if (auto p = panneInjectee({Operation::suppression, chemin, {}}); p && p->code) return p->code->valeur;
            return (dossier ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str())) ? 0 : GetLastError();
        },
        [] { return false; });
    if (code == 0) return {};
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), a);
    return echec(erreurRetenu(chemin, code, {chemin}));
}

Statut supprimerTout(const std::string& chemin) {
    if (chemin.empty()) return echec(std::string("supprimerTout : chemin vide"));
    DWORD a = GetFileAttributesW(cheminSysteme(chemin).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
        return echec(erreurChemin(chemin, code));
    }
    return supprimerArbre(chemin, a);
}

Resultat<std::vector<EntreeDossier>> listerDossier(const std::string& chemin) {
    WIN32_FIND_DATAW donnees;
    PoigneeRecherche r(FindFirstFileW(cheminSysteme(joindre(chemin, "*")).c_str(), &donnees));
    if (!r) {
        DWORD code = GetLastError();
        // "No match" in an existing folder would mean not even "." was found:
        // the path is not a folder.
        if (code == ERROR_FILE_NOT_FOUND && !estDossier(cheminSysteme(chemin))) code = ERROR_DIRECTORY;
        if (code == ERROR_FILE_NOT_FOUND) return std::vector<EntreeDossier>{};
        return echec(erreurChemin(chemin, code));
    }
    std::vector<EntreeDossier> entrees;
    do {
        std::string nom = utf16VersUtf8(reinterpret_cast<const char16_t*>(donnees.cFileName));
        if (nom == "." || nom == "..") continue;
        entrees.push_back({std::move(nom), (donnees.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(r.get(), &donnees));
    if (DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) return echec(erreurChemin(chemin, code));
    return entrees;
}

Statut changerLectureSeule(const std::string& chemin, bool lectureSeule) {
    const std::wstring w = cheminSysteme(chemin);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return echec(erreurChemin(chemin));
    DWORD nouveaux = lectureSeule ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (nouveaux == a) return {};
    // FILE_ATTRIBUTE_NORMAL is only valid alone; SetFileAttributesW refuses a
    // zero mask, which means the same.
    if (nouveaux == 0) nouveaux = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(w.c_str(), nouveaux)) return echec(erreurChemin(chemin));
    return {};
}

Statut changerMode(const std::string& chemin, unsigned mode) { return changerLectureSeule(chemin, (mode & 0200) == 0); }

Statut rendreExecutable(const std::string&) { return {}; }

Resultat<std::string> dossierTemporaire() {
    wchar_t tampon[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, tampon);
    if (n == 0 || n > MAX_PATH + 1) return echec(erreurf("dossier temporaire : %w", erreurSysteme(GetLastError())));
    std::u16string u(reinterpret_cast<const char16_t*>(tampon), n);
    // Keep the separator of a bare drive root ("C:\").
    while (u.size() > 1 && (u.back() == u'\\' || u.back() == u'/') && !(u.size() == 3 && u[1] == u':')) u.pop_back();
    return utf16VersUtf8(u);
}

Panne Panne::disquePlein() { return Panne{CodeSysteme{ERROR_DISK_FULL}}; }

bool estDisquePlein(const Erreur& e) {
    const auto c = e.codeSysteme();
    return c && (c->valeur == ERROR_DISK_FULL || c->valeur == ERROR_HANDLE_DISK_FULL);
}

Panne Panne::fichierRetenu() { return Panne{CodeSysteme{ERROR_SHARING_VIOLATION}}; }

Fichier::Fichier(Descripteur d, std::string chemin) : descripteur_(std::move(d)), chemin_(std::move(chemin)) {}

Resultat<Fichier> Fichier::ouvrir(const std::string& chemin, Mode mode) {
    DWORD acces = 0, creation = 0, partage = partageTout;
    switch (mode) {
        case Mode::lecture:
            acces = GENERIC_READ;
            creation = OPEN_EXISTING;
            break;
        case Mode::lectureVerrouillee:
            acces = GENERIC_READ;
            creation = OPEN_EXISTING;
            partage = FILE_SHARE_READ;
            break;
        case Mode::creerTronquer:
            acces = GENERIC_WRITE;
            creation = CREATE_ALWAYS;
            break;
        case Mode::ajout:
            // Without FILE_WRITE_DATA every write goes to the current end of
            // the file, even with another writer on it.
            acces = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
            creation = OPEN_ALWAYS;
            break;
        case Mode::creerExclusif:
            acces = GENERIC_WRITE;
            creation = CREATE_NEW;
            break;
    }
    HANDLE h = CreateFileW(cheminSysteme(chemin).c_str(), acces, partage, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return echec(erreurChemin(chemin));
    return Fichier(Descripteur(reinterpret_cast<std::intptr_t>(h)), chemin);
}

Resultat<Fichier> Fichier::creerUnique(const std::string& dossier, std::string_view prefixe, std::string_view suffixe) {
    return creerNomUnique(dossier, prefixe, suffixe, [&](const std::string& nom) -> std::optional<Resultat<Fichier>> {
        std::string chemin = joindre(dossier, nom);
        HANDLE h = CreateFileW(cheminSysteme(chemin).c_str(), GENERIC_READ | GENERIC_WRITE, partageTout, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return Fichier(Descripteur(reinterpret_cast<std::intptr_t>(h)), chemin);
        DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return echec(erreurChemin(chemin, code));
        return std::nullopt;
    });
}

Resultat<std::size_t> Fichier::lire(char* tampon, std::size_t taille) {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    DWORD lu = 0;
    DWORD demande = static_cast<DWORD>(std::min<std::size_t>(taille, 1u << 30));
    if (!ReadFile(poignee(descripteur_), tampon, demande, &lu, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return std::size_t{0};
        return echec(erreurChemin(chemin_, code));
    }
    return static_cast<std::size_t>(lu);
}

Resultat<std::size_t> Fichier::lireA(std::int64_t position, char* tampon, std::size_t taille) {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    if (position < 0) return echec(erreurChemin(chemin_, ERROR_INVALID_PARAMETER));
    // On a handle opened without FILE_FLAG_OVERLAPPED, the offset of the
    // OVERLAPPED record makes ReadFile a positioned, synchronous read.
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(position) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
    DWORD lu = 0;
    DWORD demande = static_cast<DWORD>(std::min<std::size_t>(taille, 1u << 30));
    if (!ReadFile(poignee(descripteur_), tampon, demande, &lu, &o)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return std::size_t{0};
        return echec(erreurChemin(chemin_, code));
    }
    return static_cast<std::size_t>(lu);
}

Statut Fichier::ecrire(const char* donnees, std::size_t taille) {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    while (taille > 0) {
        DWORD ecrit = 0;
        DWORD demande = static_cast<DWORD>(std::min<std::size_t>(taille, 1u << 30));
        if (auto p = panneInjectee({Operation::ecriture, chemin_, {}, taille})) {
            if (p->code) return echec(erreurChemin(chemin_, p->code->valeur));
            demande = static_cast<DWORD>(std::min<std::size_t>(demande, p->octets));
        }
        if (demande > 0 && !WriteFile(poignee(descripteur_), donnees, demande, &ecrit, nullptr))
            return echec(erreurChemin(chemin_));
        if (ecrit == 0) return echec(erreurChemin(chemin_, ERROR_DISK_FULL));
        donnees += ecrit;
        taille -= ecrit;
    }
    return {};
}

Resultat<std::int64_t> Fichier::taille() const {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    LARGE_INTEGER t;
    if (!GetFileSizeEx(poignee(descripteur_), &t)) return echec(erreurChemin(chemin_));
    return static_cast<std::int64_t>(t.QuadPart);
}

Statut Fichier::synchroniser() {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    if (!FlushFileBuffers(poignee(descripteur_))) return echec(erreurChemin(chemin_));
    return {};
}

Statut Fichier::fermer() {
    if (!descripteur_) return echec(erreurFermee(chemin_));
    if (!CloseHandle(reinterpret_cast<HANDLE>(descripteur_.lacher()))) return echec(erreurChemin(chemin_));
    return {};
}

}  // namespace kavri::plateforme
