#include <filesystem>

#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "plateforme/chemin_utf8.hpp"

namespace kavri::app {

// Against the current folder, then cleaned lexically.
std::string dossierAbsolu(const std::string& dossier) {
    std::error_code ec;
    auto p = std::filesystem::absolute(plateforme::versChemin(dossier), ec);
    return ec ? dossier : plateforme::depuisChemin(p.lexically_normal());
}

}  // namespace kavri::app
