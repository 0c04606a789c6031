#pragma once
// Sets (or removes, with nullopt) an environment variable for the life of
// the object, then puts the previous value back. The platform's own calls
// are used, so the launcher's environment reader sees the change.
#include <optional>
#include <string>

namespace kavri::test {

void definirVariable(const std::string& nom, const std::optional<std::string>& valeur);

class VariableTemporaire {
public:
    VariableTemporaire(std::string nom, const std::optional<std::string>& valeur);
    ~VariableTemporaire();
    VariableTemporaire(const VariableTemporaire&) = delete;
    VariableTemporaire& operator=(const VariableTemporaire&) = delete;

private:
    std::string nom_;
    std::optional<std::string> avant_;
};

}  // namespace kavri::test
