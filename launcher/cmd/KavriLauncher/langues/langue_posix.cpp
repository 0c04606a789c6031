// The user's language from the locale environment.
#include "KavriLauncher/langues/langue.hpp"

#include "plateforme/environnement.hpp"

namespace kavri::app {

std::string langueSysteme() {
    auto lire = [](std::string_view nom) { return plateforme::variableEnvironnement(nom).value_or(""); };
    return std::string(codeLocale(lire("LC_ALL"), lire("LC_MESSAGES"), lire("LANG")));
}

}  // namespace kavri::app
