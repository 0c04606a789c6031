/*
 * Asks Windows for the space the user may still write in a folder, as a signed byte count; a
 * failure names the folder and carries the system's error.
 */
#include <windows.h>

#include <algorithm>
#include <limits>

#include "commun/texte.hpp"
#include "plateforme/disque.hpp"
#include "plateforme/windows/erreur_windows.hpp"

namespace kavri::plateforme {

Resultat<std::int64_t> espaceLibreSysteme(const std::string& dossier) {
    // The first value counts quotas: what this user may still write.
    ULARGE_INTEGER libre{}, total{}, libreVolume{};
    if (!GetDiskFreeSpaceExW(large(dossier).c_str(), &libre, &total, &libreVolume))
        return echec(erreurf("%s : espace libre inconnu : %w", dossier, erreurCodeWindows(GetLastError())));
    // A larger unsigned value is capped here, as the cast alone would turn it negative.
    constexpr auto max = static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(libre.QuadPart, max));
}

}  // namespace kavri::plateforme
