/*
 * Asks statvfs for the space left on the file system that holds a folder and returns it in bytes,
 * capped at the largest signed 64-bit number.
 */
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "commun/texte.hpp"
#include "plateforme/disque.hpp"

namespace kavri::plateforme {

Resultat<std::int64_t> espaceLibreSysteme(const std::string& dossier) {
    struct statvfs s {};
    if (::statvfs(dossier.c_str(), &s) != 0)
        return echec(fmt("%s : espace libre inconnu (%s)", dossier, std::strerror(errno)));
    // f_bavail: the blocks an unprivileged user may still take.
    const auto blocs = static_cast<unsigned long long>(s.f_bavail);
    // Block counts are in units of f_frsize; f_bsize stands in when that is zero.
    const auto taille = static_cast<unsigned long long>(s.f_frsize != 0 ? s.f_frsize : s.f_bsize);
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Dividing first detects a product too large for the result without computing it.
    if (taille != 0 && blocs > max / taille) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocs * taille);
}

}  // namespace kavri::plateforme
