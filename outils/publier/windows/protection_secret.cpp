#include "publier/protection_secret.hpp"

namespace kavri::publier {

Statut interdireVidagesMemoire() { return {}; }

Statut verifierFichierPrive(const std::string&) { return {}; }

}  // namespace kavri::publier
