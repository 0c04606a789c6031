#include "publier/transport_s3.hpp"

namespace kavri::publier {

struct ConnexionS3::Etat {};

ConnexionS3::ConnexionS3() = default;
ConnexionS3::~ConnexionS3() = default;

const Erreur& ErrEchangeInterrompu() {
    static const Erreur e("échange avec le stockage interrompu");
    return e;
}

std::optional<Erreur> transportIndisponible() {
    return Erreur("stockage S3 indisponible dans ce build de kavri-publier : publiez vers un seau avec celui de Linux");
}

Resultat<ReponseS3> ConnexionS3::envoyer(const RequeteS3&) { return echec(*transportIndisponible()); }

}  // namespace kavri::publier
