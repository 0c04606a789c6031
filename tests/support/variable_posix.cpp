#include <cstdlib>

#include "support/variable_test.hpp"

namespace kavri::test {

// An empty string still defines the variable; only nullopt removes it. The 1 makes setenv replace
// an existing value.
void definirVariable(const std::string& nom, const std::optional<std::string>& valeur) {
    if (valeur)
        setenv(nom.c_str(), valeur->c_str(), 1);
    else
        unsetenv(nom.c_str());
}

}  // namespace kavri::test
