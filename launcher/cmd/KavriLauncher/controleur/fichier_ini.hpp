#pragma once
// The player's settings file "kavri-launcher.ini" in the game folder: the
// update server's address, the download rate limit and the outcome reports.
// Lines end with LF, CR LF or a lone CR, and a UTF-8 byte-order mark before
// the first one is not part of it, as editors such as Notepad write them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::app {

// Larger settings files are not the launcher's: they are not read.
inline constexpr std::int64_t tailleMaxFichierIni = 1 << 20;

// The base URL that the content of a "kavri-launcher.ini" gives, or
// `defaut`: the last line that, trimmed, begins with "url=" followed by
// something beginning with "http"; a "/" is added when it lacks one.
std::string urlDuFichierIni(std::string_view contenu, std::string defaut);

// The download rate limit, in bytes per second, that the content of a
// "kavri-launcher.ini" gives; 0 for none. The last line that, trimmed, begins
// with "debit=" followed by a usable value wins: a whole number of bytes per
// second, or one followed by K, M or G (either case) for 1024, 1024² or 1024³
// of them, as the launcher's own sizes count; an empty value or 0 is no
// limit; any other value leaves the line ignored.
std::int64_t debitDuFichierIni(std::string_view contenu);

// The download rate limit of a pre-load while the game runs, which the
// content of a "kavri-launcher.ini" gives on its "debit-jeu=" lines, read
// as "debit=" is; nullopt without a usable one (the "debit=" limit applies).
std::optional<std::int64_t> debitJeuDuFichierIni(std::string_view contenu);

// The update channel that the content of a "kavri-launcher.ini" names: the
// value of the last line that, trimmed, begins with "canal=", trimmed too;
// empty (the default channel) without one or with an empty value. A value
// that is not a channel name is an error, never another channel.
Resultat<std::string> canalDuFichierIni(std::string_view contenu);

// Whether the content of a "kavri-launcher.ini" lets the launcher send the
// outcome report of each update run: yes unless the last line that, trimmed,
// begins with "bilan=" says "0".
bool bilanDuFichierIni(std::string_view contenu);

}  // namespace kavri::app
