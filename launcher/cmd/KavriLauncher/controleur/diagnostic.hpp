#pragma once
// The support report: what a helper needs to know of an installation and of
// its way to the update server, in one text file that the player sends.
#include <string>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "commun/contexte.hpp"

namespace kavri::app {

// The report's file name, in the game folder.
inline constexpr const char* nomRapportDiagnostic = "kavri-diagnostic.txt";

// The report on `controleur`'s game folder and server: the launcher and the
// system, the folder and its free space, the server's address and the proxy,
// the channel when not the default one, the installed version (or why the
// state file cannot be read) and the one served, one request for the channel's manifest with its outcome and time (neither
// rate limited nor answered by a cache), how many files a quick check (sizes
// and times, as at every start) finds different, and the last lines of the
// launch log, each cut to a bound.
// Nothing is changed; no address in it carries a user name or password.
std::string rapportDiagnostic(lanceur& controleur, const Contexte& ctx);

// Writes the report of the game folder `dossier` (absolute, or empty: the
// executable's folder), on the channel `canal` when given, and prints the
// file's path; 0, or 1 with the reason on the standard error stream when it
// cannot be written.
int modeDiagnostic(const std::string& dossier, const std::optional<std::string>& canal = std::nullopt);

}  // namespace kavri::app
