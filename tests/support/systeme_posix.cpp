/*
 * Answers the file questions with plain stat and symlink calls, and tests core dumps in a forked
 * child whose exit code carries the answer back.
 */
#include "support/systeme.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

std::int64_t mtimeSysteme(const std::string& chemin) {
    struct stat st;
    if (stat(chemin.c_str(), &st) != 0) return -1;
    // Widened before the multiplication, so that a narrower time_t cannot overflow: 2 s and 5 ns
    // give 2000000005.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int lectureSeuleSysteme(const std::string& chemin) {
    struct stat st;
    if (stat(chemin.c_str(), &st) != 0) return -1;
    // Reads the mode bit, not the caller's real access: root also gets 1 for a file without it.
    return (st.st_mode & S_IWUSR) ? 0 : 1;
}

bool creerLienDossier(const std::string& cible, const std::string& lien) {
    return symlink(cible.c_str(), lien.c_str()) == 0;
}

std::vector<std::string> separateursSysteme() { return {"/"}; }
std::string peripheriqueSansFin() { return "/dev/zero"; }
std::string peripheriquePlein() { return "/dev/full"; }

int vidageMemoirePossibleApres(void (*action)()) {
    // The limit and the dumpable flag belong to a process, so `action` changes the child's and
    // leaves the test's own alone.
    pid_t enfant = fork();
    if (enfant < 0) return -1;
    if (enfant == 0) {
        // Dumps allowed as far as the hard limit lets, whatever this shell's soft limit.
        rlimit limite{};
        if (getrlimit(RLIMIT_CORE, &limite) == 0) {
            limite.rlim_cur = limite.rlim_max;
            setrlimit(RLIMIT_CORE, &limite);
        }
        action();
        // A limit that cannot be read counts as possible.
        bool possible = getrlimit(RLIMIT_CORE, &limite) != 0 || limite.rlim_cur != 0;
#ifdef __linux__
        possible = possible || prctl(PR_GET_DUMPABLE) != 0;
#endif
        // _exit skips the exit handlers and stream buffers inherited from the parent.
        _exit(possible ? 1 : 0);
    }
    int statut = 0;
    if (waitpid(enfant, &statut, 0) != enfant || !WIFEXITED(statut)) return -1;
    return WEXITSTATUS(statut);
}
