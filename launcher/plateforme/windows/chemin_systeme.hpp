#pragma once
// The form of a path that the file layer gives Windows.
#include <string>

namespace kavri::plateforme {

// The UTF-16 form of `chemin` for a Windows call. A path that is longer than
// the classic limit, or whose absolute form is, gets the "\\?\" prefix, under
// which Windows takes paths of up to 32767 characters whatever the machine's
// settings (long-path awareness in the application manifest would also need
// a registry setting that few players have). That form must be absolute,
// with backslashes only and no "." or ".." element: GetFullPathNameW gives
// it, with the same normalisation Windows applies to a short path. Shorter
// paths go as they are.
std::wstring cheminSysteme(const std::string& chemin);

}  // namespace kavri::plateforme
