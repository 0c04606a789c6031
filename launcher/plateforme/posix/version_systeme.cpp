/*
 * Joins the system name, release and machine that uname gives with spaces, or gives "inconnue"
 * when the call fails.
 */
#include "plateforme/version_systeme.hpp"

#include <sys/utsname.h>

namespace kavri::plateforme {

std::string versionSysteme() {
    utsname u{};
    if (uname(&u) != 0) return "inconnue";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace kavri::plateforme
