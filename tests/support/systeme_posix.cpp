/*
 * Answers the system questions with stat and symlink, following symbolic links when it reads a
 * file's facts.
 */
#include "support/systeme.hpp"

#include <sys/stat.h>
#include <unistd.h>

std::int64_t mtimeSysteme(const std::string& chemin) {
    struct stat st;
    if (stat(chemin.c_str(), &st) != 0) return -1;
    // Widened before the multiplication, so that the product is computed in 64 bits.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int lectureSeuleSysteme(const std::string& chemin) {
    struct stat st;
    if (stat(chemin.c_str(), &st) != 0) return -1;
    return (st.st_mode & S_IWUSR) ? 0 : 1;
}

// Fails when `lien` already exists; `cible` need not exist.
bool creerLienDossier(const std::string& cible, const std::string& lien) {
    return symlink(cible.c_str(), lien.c_str()) == 0;
}

std::vector<std::string> separateursSysteme() { return {"/"}; }
std::string peripheriqueSansFin() { return "/dev/zero"; }
std::string peripheriquePlein() { return "/dev/full"; }
