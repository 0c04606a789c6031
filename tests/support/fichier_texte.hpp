#pragma once
// Reads a whole test fixture (binary-safe); empty when it cannot be read.
#include <fstream>
#include <sstream>
#include <string>

inline std::string lireFichierTest(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
