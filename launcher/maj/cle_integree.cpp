// The key text integrated at build time. Alone in its file, so that the
// launcher built for the end-to-end tests can link it built with a test key.
#include "maj/cle.hpp"

namespace kavri::maj {

std::string_view texteCleIntegree() { return KAVRI_CLE_PUBLIQUE; }

}  // namespace kavri::maj
