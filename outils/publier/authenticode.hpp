#pragma once
// The Authenticode signature of the launcher that a publication offers to
// players, checked by osslsigncode: the signed hash must match the file and
// the signer's chain must end at the authority the service trusts.
#include <string>

#include "commun/erreur.hpp"

namespace kavri::publier {

// None when `osslsigncode verify` accepts the signature of `exe` with the
// certificates of `autorite` (PEM) as the only trusted roots.
Statut verifierAuthenticode(const std::string& exe, const std::string& autorite);

}  // namespace kavri::publier
