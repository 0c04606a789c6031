#pragma once
// Local paths built from game paths: the system's separator, the lexical
// normalisation and the parent folder both builds need.
#include <string>
#include <string_view>

namespace kavri::plateforme {

#ifdef _WIN32
inline constexpr char separateurChemin = '\\';
#else
inline constexpr char separateurChemin = '/';
#endif

// Puts into `sortie` (its capacity is reused) the folder `racine` joined with
// the relative, "/"-separated `chemin`, normalised lexically: repeated
// separators removed, "." and ".." elements resolved, no final separator.
// On Windows every "/" becomes "\", and a drive ("C:") or UNC share
// ("\\serveur\partage") at the start is kept as it is.
void joindreChemin(std::string& sortie, std::string_view racine, std::string_view chemin);

// The folder that holds `chemin`, lexically: its last element and the
// separators around it removed ("/" and, on Windows, "\"), a root kept
// ("/a" gives "/", "C:\a" gives "C:\"); an empty text when it has no folder
// part ("a", "/").
std::string dossierParent(std::string_view chemin);

}  // namespace kavri::plateforme
