#pragma once
// The access key of the store, from the environment (AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY) or from a file in the store tools' credentials form:
//   [default]
//   aws_access_key_id = ...
//   aws_secret_access_key = ...
// Never from the command line, where every user of the machine can read it.
#include <string>

#include "commun/erreur.hpp"
#include "publier/signature_s3.hpp"

namespace kavri::publier {

// From `fichier`, or from the environment when it is empty.
Resultat<Identifiants> lireIdentifiants(const std::string& fichier);

// The same from a credentials file's text (its [default] section, or the
// lines before any section).
Resultat<Identifiants> lireTexteIdentifiants(std::string_view texte);

}  // namespace kavri::publier
