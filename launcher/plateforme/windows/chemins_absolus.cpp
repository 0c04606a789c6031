#include "plateforme/windows/chemins_absolus.hpp"

#include <windows.h>

#include <optional>

#include "plateforme/windows/procedures.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::plateforme {

std::string cheminAbsolu(const std::string& chemin) {
    const auto large = u16(chemin);
    if (!large || chemin.empty()) return chemin;
    std::wstring tampon(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(large.get(), static_cast<DWORD>(tampon.size()), tampon.data(), nullptr);
        if (n == 0) return chemin;
        if (n < tampon.size()) {
            tampon.resize(n);
            return utf16VersUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(tampon.data()), n));
        }
        tampon.resize(n);
    }
}

namespace {

struct Identite {
    DWORD volume;
    DWORD indexHaut;
    DWORD indexBas;
    bool operator==(const Identite&) const = default;
};

// The volume and file index of an existing file or folder.
std::optional<Identite> identite(const std::string& chemin) {
    const auto large = u16(chemin);
    if (!large) return std::nullopt;
    // No access asked, so a file that another process holds still answers;
    // FILE_FLAG_BACKUP_SEMANTICS opens folders too.
    PoigneeNoyau h(CreateFileW(large.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return Identite{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

bool memeChemin(const std::string& a, const std::string& b) {
    const std::string absoluA = cheminAbsolu(a);
    const std::string absoluB = cheminAbsolu(b);
    if (minuscules(joindreChemin(absoluA, "")) == minuscules(joindreChemin(absoluB, ""))) return true;
    auto idA = identite(absoluA);
    auto idB = identite(absoluB);
    return idA && idB && *idA == *idB;
}

}  // namespace kavri::plateforme
