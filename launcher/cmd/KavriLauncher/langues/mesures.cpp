#include "KavriLauncher/langues/mesures.hpp"

#include "KavriLauncher/langues/langue.hpp"
#include "commun/texte.hpp"

namespace kavri::app {

std::string taille(std::int64_t octets) {
    const double d = static_cast<double>(octets);
    if (octets >= 1073741824) return fmt("%.2f ", d / 1073741824.0) + std::string(T("Go"));
    if (octets >= 1048576) return fmt("%.1f ", d / 1048576.0) + std::string(T("Mo"));
    if (octets >= 1024) return fmt("%.0f ", d / 1024.0) + std::string(T("Ko"));
    return fmt("%d ", octets) + std::string(T("o"));
}

std::string texteVitesse(double octetsParSeconde) {
    return fmt(T("%s/s"), taille(static_cast<std::int64_t>(octetsParSeconde)));
}

std::string duree(double secondes) {
    if (secondes < 60) return fmt(T("%.0f s restantes"), secondes);
    if (secondes < 3600) return fmt(T("%.0f min restantes"), secondes / 60);
    return fmt(T("%.1f h restantes"), secondes / 3600);
}

}  // namespace kavri::app
