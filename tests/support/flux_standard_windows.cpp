/*
 * Makes the file the process's standard output handle and remembers the previous handle, which the
 * destructor puts back after a flush.
 */
#include "support/flux_standard.hpp"

#include <windows.h>

#include <cstdio>

#include "commun/encodage.hpp"

namespace kavri::test {

SortieStandardRedirigee::SortieStandardRedirigee(const std::string& fichier) {
    std::fflush(stdout);
    std::u16string nom = utf8VersUtf16(fichier);
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(nom.c_str()), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // This handle is borrowed, not duplicated, so the destructor restores it without closing it.
    HANDLE ancienne = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!SetStdHandle(STD_OUTPUT_HANDLE, h)) {
        CloseHandle(h);
        return;
    }
    ancienne_ = reinterpret_cast<std::intptr_t>(ancienne);
    fichier_ = reinterpret_cast<std::intptr_t>(h);
    active_ = true;
}

SortieStandardRedirigee::~SortieStandardRedirigee() {
    if (!active_) return;
    std::fflush(stdout);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(ancienne_));
    // Closed only after the previous handle is back, so that standard output does not name a
    // closed handle.
    CloseHandle(reinterpret_cast<HANDLE>(fichier_));
}

}  // namespace kavri::test
