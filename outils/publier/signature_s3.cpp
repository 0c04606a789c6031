/*
 * Builds the canonical text of a request, hashes it, and signs it with a key derived from the
 * secret, the day and the region. The two encoding functions serve both this text and the URL,
 * which keeps what is signed equal to what is sent. There is no shared state: every call works on
 * its arguments alone.
 */
#include "publier/signature_s3.hpp"

#include <algorithm>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"

namespace kavri::publier {

std::string encoderUri(std::string_view texte, bool garderBarres) {
    static constexpr char chiffres[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(texte.size());
    // The byte must be unsigned for the shift to give an index from 0 to 15: 0xC3 gives 12 and 3,
    // so "%C3". A space becomes "%20", not "+".
    for (unsigned char c : texte) {
        bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || (garderBarres && c == '/');
        if (libre) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += chiffres[c >> 4];
            r += chiffres[c & 15];
        }
    }
    return r;
}

std::string chaineParametres(std::vector<std::pair<std::string, std::string>> parametres) {
    for (auto& [nom, valeur] : parametres) {
        nom = encoderUri(nom, false);
        valeur = encoderUri(valeur, false);
    }
    // Sorted after encoding, because the order is that of the encoded names: "{" comes after "a"
    // as a raw byte, but before it as "%7B".
    std::sort(parametres.begin(), parametres.end());
    std::string r;
    for (const auto& [nom, valeur] : parametres) {
        if (!r.empty()) r += '&';
        r += nom + "=" + valeur;
    }
    return r;
}

Entetes signerRequete(const RequeteASigner& requete, const Identifiants& identifiants, std::string_view region,
                      std::string_view dateAmz) {
    const std::string jour(dateAmz.substr(0, 8));
    Entetes envoyes = requete.entetes;
    envoyes.emplace_back("x-amz-content-sha256", requete.hashCorps);
    envoyes.emplace_back("x-amz-date", std::string(dateAmz));

    // Canonical headers: lower-case names, sorted, values trimmed; Host among them.
    std::vector<std::pair<std::string, std::string>> canoniques;
    // Host is signed but not among the returned headers, so `hote` must equal the one the
    // connection sends.
    canoniques.emplace_back("host", requete.hote);
    for (const auto& [nom, valeur] : envoyes) canoniques.emplace_back(minuscules(nom), std::string(rogner(valeur)));
    std::sort(canoniques.begin(), canoniques.end());
    std::string lignes, signes;
    for (const auto& [nom, valeur] : canoniques) {
        lignes += nom + ":" + valeur + "\n";
        if (!signes.empty()) signes += ';';
        signes += nom;
    }

    // Each header line already ends with a newline; the one added after `lignes` makes the blank
    // line the format requires.
    const std::string canonique = requete.methode + "\n" + encoderUri(requete.chemin, true) + "\n" +
                                  chaineParametres(requete.parametres) + "\n" + lignes + "\n" + signes + "\n" +
                                  requete.hashCorps;
    const std::string portee = jour + "/" + std::string(region) + "/s3/aws4_request";
    const std::string aSigner =
        "AWS4-HMAC-SHA256\n" + std::string(dateAmz) + "\n" + portee + "\n" + maj::sha256Hex(canonique);

    // Each step's result is the key of the next, so the order is fixed. The final key holds only
    // for this day, region and service.
    std::string cle = maj::hmacSha256("AWS4" + identifiants.secret, jour);
    cle = maj::hmacSha256(cle, region);
    cle = maj::hmacSha256(cle, "s3");
    cle = maj::hmacSha256(cle, "aws4_request");
    const std::string signature = hexMinuscule(maj::hmacSha256(cle, aSigner));

    // Added last, since the signature cannot cover the header that carries it.
    envoyes.emplace_back("Authorization", "AWS4-HMAC-SHA256 Credential=" + identifiants.cle + "/" + portee +
                                              ",SignedHeaders=" + signes + ",Signature=" + signature);
    return envoyes;
}

}  // namespace kavri::publier
