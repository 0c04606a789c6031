// kavri-publier: the service's publishing tool (see --help).
#include <iostream>
#include <string>
#include <vector>

#include "publier/ligne.hpp"
#include "publier/protection_secret.hpp"

int main(int argc, char** argv) {
    // The store's secret lies in this process's memory: no core dump of it.
    if (auto s = kavri::publier::interdireVidagesMemoire(); !s)
        std::cerr << "kavri-publier : attention : " << s.error().texte() << "\n";
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return kavri::publier::executer(arguments, std::cout, std::cerr);
}
