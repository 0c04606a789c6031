#pragma once
// A volume with a chosen free space, for the tests of what does not fit.
#include <cstdint>
#include <string>

#include "plateforme/disque.hpp"

namespace kavri::test {

// The free space that `espaceLibre` reports while it lives.
class EspaceSimule {
public:
    explicit EspaceSimule(std::int64_t libre) {
        plateforme::remplacerEspaceLibre([libre](const std::string&) -> Resultat<std::int64_t> { return libre; });
    }
    EspaceSimule(const EspaceSimule&) = delete;
    EspaceSimule& operator=(const EspaceSimule&) = delete;
    ~EspaceSimule() { plateforme::remplacerEspaceLibre({}); }
};

}  // namespace kavri::test
