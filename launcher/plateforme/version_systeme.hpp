#pragma once
// The operating system's name and version, for a support report.
#include <string>

namespace kavri::plateforme {

// "Windows 10.0.19045" (the version Windows itself reports, whatever the
// program's compatibility settings), or the kernel's name, release and
// machine elsewhere; "inconnue" when the system does not say.
std::string versionSysteme();

}  // namespace kavri::plateforme
