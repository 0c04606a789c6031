/*
 * Answers the same questions through Win32 calls, with paths converted to wide strings first.
 * Devices and dump checks have no counterpart here and give empty strings or -1.
 */
#include "support/systeme.hpp"

#include <windows.h>

#include "plateforme/windows/erreur_windows.hpp"

using kavri::plateforme::large;

std::int64_t mtimeSysteme(const std::string& chemin) {
    // Asks for attributes alone and shares everything, so a file in use elsewhere can still be
    // opened; the backup flag lets folders open too.
    HANDLE h = CreateFileW(large(chemin).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    FILETIME ecriture;
    BOOL ok = GetFileTime(h, nullptr, nullptr, &ecriture);
    CloseHandle(h);
    if (!ok) return -1;
    ULARGE_INTEGER t;
    t.LowPart = ecriture.dwLowDateTime;
    t.HighPart = ecriture.dwHighDateTime;
    // FILETIME counts 100 ns ticks from 1601; the constant is the tick count at 1970.
    // 116444736010000000 leaves 10000000 ticks, or 1000000000 ns.
    return (static_cast<std::int64_t>(t.QuadPart) - 116444736000000000LL) * 100;
}

int lectureSeuleSysteme(const std::string& chemin) {
    DWORD a = GetFileAttributesW(large(chemin).c_str());
    // The failure value has every bit set, so without this test a missing file would look
    // read-only.
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    return (a & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
}

bool creerLienDossier(const std::string& cible, const std::string& lien) {
    // The link comes first here, the reverse of symlink.
    return CreateSymbolicLinkW(large(lien).c_str(), large(cible).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

std::vector<std::string> separateursSysteme() { return {"\\", "/"}; }
std::string peripheriqueSansFin() { return {}; }
std::string peripheriquePlein() { return {}; }

int vidageMemoirePossibleApres(void (*)()) { return -1; }
