#include "support/variable_test.hpp"

#include "plateforme/environnement.hpp"

namespace kavri::test {

// The old value is read before the new one is set, and through nom_, which must therefore stay
// declared before avant_.
VariableTemporaire::VariableTemporaire(std::string nom, const std::optional<std::string>& valeur)
    : nom_(std::move(nom)), avant_(plateforme::variableEnvironnement(nom_)) {
    definirVariable(nom_, valeur);
}

VariableTemporaire::~VariableTemporaire() { definirVariable(nom_, avant_); }

}  // namespace kavri::test
