#pragma once
// Local paths built from game paths: the system's separator, the lexical
// normalisation, the parent folder, the file name and the PATH entries both
// builds need.
#include <string>
#include <string_view>
#include <vector>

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
// The same path, returned: for callers outside loops.
std::string joindreChemin(std::string_view racine, std::string_view chemin);

// The folder that holds `chemin`, lexically: its last element and the
// separators around it removed ("/" and, on Windows, "\"), a root kept
// ("/a" gives "/", "C:\a" gives "C:\"); an empty text when it has no folder
// part ("a", "/").
std::string dossierParent(std::string_view chemin);

// The last element of `chemin`, after its last "/" or "\" (either
// separator, in both builds); the whole text when it has none.
std::string_view nomFichier(std::string_view chemin);

// The entries of a Windows PATH value, split as Windows splits it: at
// semicolons outside double quotes, the quotes removed ("C:\a;b" in quotes
// is one entry). Empty entries are kept.
std::vector<std::string> entreesPath(std::string_view path);

}  // namespace kavri::plateforme
