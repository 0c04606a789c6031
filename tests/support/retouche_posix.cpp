#include "support/retouche.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool dater(const std::string& chemin, std::int64_t ns) {
    struct timespec t[2];
    t[0].tv_sec = 0;
    t[0].tv_nsec = UTIME_OMIT;
    t[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    t[1].tv_nsec = static_cast<long>(ns % 1000000000);
    return ::utimensat(AT_FDCWD, chemin.c_str(), t, 0) == 0;
}

// Reading this process's memory from offset 0 fails (nothing is mapped there),
// whatever the user's rights, and the file's size is 0.
Illisible::Illisible(std::string chemin) : chemin_(std::move(chemin)) {
    pret_ = ::symlink("/proc/self/mem", chemin_.c_str()) == 0;
}

Illisible::~Illisible() {
    if (pret_) ::unlink(chemin_.c_str());
}
