/*
 * Sets a file's write time through a handle, and holds a file open without sharing so that other
 * opens of it fail.
 */
#include "support/retouche.hpp"

#include <windows.h>

#include "plateforme/windows/erreur_windows.hpp"

using kavri::plateforme::large;

bool dater(const std::string& chemin, std::int64_t ns) {
    HANDLE h = CreateFileW(large(chemin).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ULARGE_INTEGER t;
    // FILETIME counts 100 ns steps from 1601, so the sum moves the origin from 1970: an `ns` of
    // 1000000000 (one second) adds 10000000 steps to the constant.
    t.QuadPart = static_cast<ULONGLONG>(ns / 100 + 116444736000000000LL);
    FILETIME ecriture{t.LowPart, t.HighPart};
    BOOL ok = SetFileTime(h, nullptr, nullptr, &ecriture);
    CloseHandle(h);
    return ok != 0;
}

// No sharing at all: every other open of the file fails while it is held.
Illisible::Illisible(std::string chemin) : chemin_(std::move(chemin)) {
    // CREATE_NEW fails when the path already exists, which leaves `pret_` false.
    HANDLE h = CreateFileW(large(chemin_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    pret_ = h != INVALID_HANDLE_VALUE;
    if (pret_) poignee_ = reinterpret_cast<std::intptr_t>(h);
}

// Closing the handle also removes the file, by the delete-on-close flag.
Illisible::~Illisible() {
    if (pret_) CloseHandle(reinterpret_cast<HANDLE>(poignee_));
}
