/*
 * Copies the arguments into owned strings, from index 1 since argv[0] names the program.
 */
#include "plateforme/arguments.hpp"

namespace kavri::plateforme {

std::vector<std::string> argumentsProcessus(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace kavri::plateforme
