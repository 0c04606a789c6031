/*
 * Puts the file on descriptor 1 and keeps a duplicate of the previous output, which the destructor
 * restores and closes.
 */
#include "support/flux_standard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kavri::test {

SortieStandardRedirigee::SortieStandardRedirigee(const std::string& fichier) {
    std::fflush(stdout);
    int fd = open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    int ancienne = dup(1);
    if (ancienne < 0 || dup2(fd, 1) < 0) {
        if (ancienne >= 0) close(ancienne);
        close(fd);
        return;
    }
    // Descriptor 1 keeps the file open, and dup2 does not copy O_CLOEXEC, so children inherit it.
    close(fd);
    ancienne_ = ancienne;
    active_ = true;
}

SortieStandardRedirigee::~SortieStandardRedirigee() {
    if (!active_) return;
    std::fflush(stdout);
    dup2(static_cast<int>(ancienne_), 1);
    close(static_cast<int>(ancienne_));
}

}  // namespace kavri::test
