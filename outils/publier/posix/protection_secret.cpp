/*
 * Uses process limits against core dumps and a file's mode bits against other readers; a failed
 * system call is returned with errno's text.
 */
#include "publier/protection_secret.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "commun/texte.hpp"

namespace kavri::publier {

Statut interdireVidagesMemoire() {
    // Soft and hard limits are both zero, so an unprivileged process cannot raise them again.
    rlimit aucun{0, 0};
    if (setrlimit(RLIMIT_CORE, &aucun) != 0)
        return echec(fmt("vidages mémoire non interdits (%s)", std::strerror(errno)));
#ifdef __linux__
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return echec(fmt("vidages mémoire non interdits (%s)", std::strerror(errno)));
#endif
    return {};
}

Statut verifierFichierPrive(const std::string& chemin) {
    struct stat s {};
    if (stat(chemin.c_str(), &s) != 0)
        return echec(fmt("%s : %s", chemin, std::strerror(errno)));
    // Execute bits are not looked at: 0600 and 0700 pass, 0640 is refused.
    if ((s.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0)
        return echec(fmt("%s : lisible ou modifiable par d'autres utilisateurs que son propriétaire ; "
                         "restreignez-le : chmod 600 %s",
                         chemin, chemin));
    return {};
}

}  // namespace kavri::publier
