#include "publier/transport_s3.hpp"

namespace kavri::publier {

struct ConnexionS3::Etat {};

ConnexionS3::ConnexionS3() = default;
ConnexionS3::~ConnexionS3() = default;

Resultat<ReponseS3> ConnexionS3::envoyer(const RequeteS3&) {
    return echec(std::string(
        "publication vers un stockage S3 indisponible dans ce build : utilisez kavri-publier de Linux"));
}

}  // namespace kavri::publier
