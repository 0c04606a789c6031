// The key text and the game integrated at build time: the launcher's root
// of trust 1. Alone in their file, so that the launcher built for the
// end-to-end tests can link it built with a test key.
#include "maj/cle.hpp"

namespace kavri::maj {

std::string_view texteCleIntegree() { return KAVRI_CLE_PUBLIQUE; }

std::string_view JeuIntegre() { return KAVRI_JEU; }

}  // namespace kavri::maj
