// Outside Windows there are no Windows components: every DLL counts as
// present, so nothing is ever downloaded or run.
#include "KavriLauncher/prerequis/prerequis.hpp"

namespace kavri::app {

bool dllSysteme(const std::string&, std::uint16_t) { return true; }

Statut verifierSignatureMicrosoft(const std::string&) {
    return echec("vérification de signature impossible hors de Windows");
}

Resultat<std::uint32_t> executerEleve(plateforme::PoigneeFenetre, const std::string&, const std::vector<std::string>&) {
    return echec("exécution avec les droits d'administrateur impossible hors de Windows");
}

}  // namespace kavri::app
