#pragma once
// Runs kavri-publier's command line inside the test process, with what it
// writes on its two streams.
#include <sstream>
#include <string>
#include <vector>

#include "publier/ligne.hpp"

namespace essai {

struct SortiePublier {
    int statut = -1;
    std::string out, err;
};

inline SortiePublier lancerPublier(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    SortiePublier s;
    s.statut = kavri::publier::executer(args, out, err);
    s.out = out.str();
    s.err = err.str();
    return s;
}

}  // namespace essai
