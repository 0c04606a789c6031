/*
 * Filters the waiting flag out before adding it back once, so that a chain of restarts does not
 * pile up copies.
 */
#include "KavriLauncher/controleur/relance.hpp"

namespace kavri::app {

std::vector<std::string> argsRelance(const std::vector<std::string>& arguments) {
    std::vector<std::string> relance;
    relance.reserve(arguments.size() + 1);
    for (const std::string& a : arguments)
        if (a != "-attendre" && a != "--attendre") relance.push_back(a);
    relance.emplace_back("-attendre");
    return relance;
}

}  // namespace kavri::app
