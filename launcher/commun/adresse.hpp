#pragma once
// Addresses as text: "scheme://user:password@host:port/path?query#fragment",
// each part optional (a proxy setting often comes as "user:password@host:port"),
// and the removal of the credentials that a text may carry.
#include <optional>
#include <string>
#include <string_view>

namespace kavri {

// The parts of an address, as written (no percent-decoding). A part that is
// absent is nullopt; a part that is there but empty ("http://h:/") is "".
struct Adresse {
    std::optional<std::string> schema;  // as written, without "://"
    std::optional<std::string> utilisateur;
    std::optional<std::string> motDePasse;
    std::string hote;  // an IPv6 address without its brackets
    bool hoteIpv6 = false;
    std::optional<std::string> port;
    std::string chemin;                   // from the '/' on, empty when none
    std::optional<std::string> requete;   // after '?'
    std::optional<std::string> fragment;  // after '#'

    // "host:port" (or "host" without a port), the host in brackets when it
    // is an IPv6 address.
    std::string hoteEtPort() const;
};

// `texte` with every "%XX" (two hexadecimal digits) replaced by its byte; any
// other '%' stays. User names and passwords come so in an address.
std::string sansPourcents(std::string_view texte);

// Splits `texte` into its parts. The scheme is what precedes "://" when it is
// made of letters, digits, '+', '-' and '.'; the authority ends at the first
// '/', '?' or '#'; the user information is what precedes its last '@', the
// password what follows the first ':' in it.
Adresse decouperAdresse(std::string_view texte);

// `texte` with the user name and password of every address in it removed
// ("http://user:password@host/" becomes "http://host/"), whatever the
// password holds: the credentials end at the last '@' after "://" on the
// same line and before the next address, so a password with '/', '#', '?',
// '"', ':', '@' or spaces in it goes as a whole.
std::string sansIdentifiants(std::string_view texte);

// The address `adresse` (with or without a scheme: "user:password@host:port")
// without its user name and password, by the same rule.
std::string adresseSansIdentifiants(std::string_view adresse);

}  // namespace kavri
