#pragma once
// One connection to an S3 store: plain HTTP requests with any method, a body
// from memory or from a file, the response's status and body. The Linux build
// sends them with libcurl; the Windows build of the publishing tool has no
// such transport and says so.
#include <memory>
#include <optional>
#include <string>

#include "commun/erreur.hpp"
#include "publier/signature_s3.hpp"

namespace kavri::publier {

struct RequeteS3 {
    std::string methode;
    std::string url;
    Entetes entetes;
    std::string corps;    // the body, unless `fichier` is given
    std::string fichier;  // the file whose content is the body
    std::string autorite; // a CA file (PEM) trusted for https; empty: the system's
};

struct ReponseS3 {
    int statut = 0;
    std::string corps;  // at most a few MiB: listings and error documents
    Entetes entetes;    // names in lower case
    int essais = 1;     // tries it took, when the last one still failed
};

// Wrapped by the errors of an exchange cut on the way (no connection, a
// connection lost, a response cut short): the same request may succeed
// again. Recognised by identity.
const Erreur& ErrEchangeInterrompu();

// Why this build cannot reach a store; nullopt where it can.
std::optional<Erreur> transportIndisponible();

class ConnexionS3 {
public:
    ConnexionS3();
    ~ConnexionS3();
    ConnexionS3(const ConnexionS3&) = delete;
    ConnexionS3& operator=(const ConnexionS3&) = delete;

    // Sends one request on this connection (kept open for the next one).
    Resultat<ReponseS3> envoyer(const RequeteS3& requete);

private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

}  // namespace kavri::publier
