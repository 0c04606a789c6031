#pragma once
// Which programs hold a file open, as the Restart Manager tells it: for the
// message of a rename or a delete that another program keeps failing.
#include <string>
#include <vector>

namespace kavri::plateforme {

// "Name (processus N)" for each program that holds one of `chemins`, joined
// with ", "; empty when the Restart Manager names nobody or is missing.
// rstrtmgr.dll is loaded at the first call only.
std::string programmesRetenant(const std::vector<std::string>& chemins);

}  // namespace kavri::plateforme
