// The update server's base URL when "kavri-launcher.ini" names none: a build
// setting (KAVRI_URL_DEFAUT), compiled into this file only.
#include "KavriLauncher/controleur/lanceur.hpp"

namespace kavri::app {

std::string_view urlParDefaut() { return KAVRI_URL_DEFAUT; }

}  // namespace kavri::app
