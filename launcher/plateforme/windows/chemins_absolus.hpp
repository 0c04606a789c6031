#pragma once
// Absolute Windows paths, and whether two paths name the same place (the
// first-run installation and the command line compare folders with them).
#include <string>
#include <string_view>

namespace kavri::plateforme {

// True when `a` and `b`, made absolute against the current folder, are equal
// once cleaned lexically ("." and ".." resolved, separators collapsed to one
// "\", no final separator) without regard to letter case; else when both
// exist and are the same file-system object (same volume serial number and
// file index), which catches short 8.3 names and links.
bool memeChemin(const std::string& a, const std::string& b);

// `chemin` made absolute against the current folder by Windows
// (GetFullPathNameW: "/" made "\", "." and ".." resolved), or `chemin`
// itself when Windows cannot make one.
std::string cheminAbsolu(const std::string& chemin);

}  // namespace kavri::plateforme
