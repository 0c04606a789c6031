// kavri-publier: the service's publishing tool (see --help).
#include <iostream>
#include <string>
#include <vector>

#include "publier/ligne.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return kavri::publier::executer(arguments, std::cout, std::cerr);
}
