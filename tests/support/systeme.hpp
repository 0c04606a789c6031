#pragma once
// Facts read straight from the operating system, by other calls than the
// file layer's, to check the layer against them.
#include <cstdint>
#include <string>
#include <vector>

// The modification time in nanoseconds since 1970 (Windows: from the FILETIME
// of an open handle; posix: st_mtim), or -1.
std::int64_t mtimeSysteme(const std::string& chemin);
// 1 when the file is read-only (Windows: its attribute; posix: no owner-write
// bit), 0 when not, -1 when it cannot be read.
int lectureSeuleSysteme(const std::string& chemin);
// The path separators the system accepts.
std::vector<std::string> separateursSysteme();
// Makes `lien` a symbolic link to the folder `cible`; false where the
// system (or Wine) cannot.
bool creerLienDossier(const std::string& cible, const std::string& lien);
// A device that never ends when read ("/dev/zero"), and one whose writes fail
// for lack of space ("/dev/full"); empty where the system has none.
std::string peripheriqueSansFin();
std::string peripheriquePlein();
// Runs `action` in a child process, then tells whether that child could
// still leave a core dump of its memory: 1 when it could (a core size limit
// above 0, or on Linux a dumpable process), 0 when not, -1 where the system
// has no such dumps to check.
int vidageMemoirePossibleApres(void (*action)());
