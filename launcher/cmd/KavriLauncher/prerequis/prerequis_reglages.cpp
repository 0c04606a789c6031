// The component download hosts and the allowed download domain: build
// settings (KAVRI_HOTE_LIENS_COURTS, KAVRI_HOTE_TELECHARGEMENTS,
// KAVRI_DOMAINE_TELECHARGEMENT), compiled into this file only, so that a
// test program can carry its own values.
#include "KavriLauncher/prerequis/prerequis.hpp"

namespace kavri::app {

std::string_view hoteLiensCourts() { return KAVRI_HOTE_LIENS_COURTS; }
std::string_view hoteTelechargements() { return KAVRI_HOTE_TELECHARGEMENTS; }
std::string_view domaineTelechargement() { return KAVRI_DOMAINE_TELECHARGEMENT; }

}  // namespace kavri::app
