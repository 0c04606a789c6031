#pragma once
// AWS Signature Version 4 for S3 requests: the headers that authenticate a
// request with an access key, as any S3-compatible store checks them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri::publier {

using Entetes = std::vector<std::pair<std::string, std::string>>;

// An access key: its identifier and its secret, which never leaves the
// signing code (only the signature derived from it is sent).
struct Identifiants {
    std::string cle;
    std::string secret;
};

// What a request's signature covers.
struct RequeteASigner {
    std::string methode;  // "GET", "PUT", ...
    std::string hote;     // the Host header: host[:port]
    std::string chemin;   // the path, not yet encoded ("/seau/fichiers/ab/abcd")
    std::vector<std::pair<std::string, std::string>> parametres;  // query, not yet encoded
    Entetes entetes;          // headers to send and sign besides Host and the x-amz ones
    std::string hashCorps;    // SHA-256 of the body, hexadecimal
};

// Percent-encoding of every byte but A-Z a-z 0-9 - _ . ~ (and "/" when
// `garderBarres`), as the signature's canonical forms require.
std::string encoderUri(std::string_view texte, bool garderBarres);

// The query string, parameters sorted and encoded, as it is both sent and signed.
std::string chaineParametres(std::vector<std::pair<std::string, std::string>> parametres);

// The headers to send with the request: its own, "x-amz-date",
// "x-amz-content-sha256" and "Authorization". `dateAmz` is the UTC time of
// the request as 20130524T000000Z (`dateUtcMaintenant(true)`).
Entetes signerRequete(const RequeteASigner& requete, const Identifiants& identifiants, std::string_view region,
                      std::string_view dateAmz);

}  // namespace kavri::publier
