#include "support/fichier_retenu.hpp"

#include <windows.h>

#include "commun/encodage.hpp"

FichierRetenu::FichierRetenu(const std::string& chemin) {
    std::u16string u = kavri::utf8VersUtf16(chemin);
    std::wstring large(u.begin(), u.end());
    // Readers and writers are let in; a rename or a deletion is refused.
    HANDLE h = CreateFileW(large.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) poignee_ = reinterpret_cast<std::intptr_t>(h);
}

FichierRetenu::~FichierRetenu() {
    if (tenu()) CloseHandle(reinterpret_cast<HANDLE>(poignee_));
}
