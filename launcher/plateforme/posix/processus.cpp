#include "plateforme/processus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus_commun.hpp"

extern char** environ;

namespace kavri::plateforme {

namespace {

Erreur erreurSysteme(int code) {
    const CodeSysteme systeme{static_cast<std::uint32_t>(code)};
    switch (code) {
        case ENOENT: return Erreur("fichier introuvable", systeme);
        case EACCES:
        case EPERM: return Erreur("accès refusé", systeme);
        case ENOEXEC: return Erreur("format d'exécutable invalide", systeme);
        case ENOTDIR: return Erreur("un élément du chemin n'est pas un dossier", systeme);
        case E2BIG: return Erreur("ligne de commande trop longue", systeme);
        case ENOMEM:
        case EAGAIN: return Erreur("ressources insuffisantes", systeme);
        case ETXTBSY: return Erreur("fichier utilisé par un autre programme", systeme);
        default: return Erreur(fmt("erreur système %d (%s)", code, std::strerror(code)), systeme);
    }
}

// The exit code of a waitpid status.
std::uint32_t codeSortie(int statut) {
    // A child that returns 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137, as in a
    // shell, so an ordinary exit with 137 looks the same.
    if (WIFEXITED(statut)) return static_cast<std::uint32_t>(WEXITSTATUS(statut));
    if (WIFSIGNALED(statut)) return 128u + static_cast<std::uint32_t>(WTERMSIG(statut));
    return 0xFFFFFFFFu;
}

// Owns the spawn attributes and file actions for the length of one start.
struct Preparation {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributs;
    Preparation() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributs);
    }
    ~Preparation() {
        posix_spawnattr_destroy(&attributs);
        posix_spawn_file_actions_destroy(&actions);
    }
};

}  // namespace

Resultat<Processus> Processus::lancer(const OptionsProcessus& o) {
    if (auto e = erreurCaractereNul(o)) return echec(*e);
    Preparation p;
    int rc = 0;
    auto suite = [&rc](int r) {
        if (rc == 0) rc = r;
    };
    // No descriptor of this process leaks into the child besides 0, 1 and 2.
    suite(posix_spawn_file_actions_addclosefrom_np(&p.actions, 3));
    if (!o.dossier.empty()) suite(posix_spawn_file_actions_addchdir_np(&p.actions, o.dossier.c_str()));
    if (o.flux == FluxStandard::nul) {
        suite(posix_spawn_file_actions_addopen(&p.actions, 0, "/dev/null", O_RDONLY, 0));
        suite(posix_spawn_file_actions_addopen(&p.actions, 1, "/dev/null", O_WRONLY, 0));
        suite(posix_spawn_file_actions_addopen(&p.actions, 2, "/dev/null", O_WRONLY, 0));
    } else if (o.flux == FluxStandard::fichier) {
        suite(posix_spawn_file_actions_addopen(&p.actions, 0, "/dev/null", O_RDONLY, 0));
        suite(posix_spawn_file_actions_addopen(&p.actions, 1, o.fichierSortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                               0600));
        suite(posix_spawn_file_actions_adddup2(&p.actions, 1, 2));
    }
    // Signals blocked or ignored here (SIGPIPE for the network) would be
    // inherited through exec: the child starts with the defaults.
    sigset_t vide, defaut;
    sigemptyset(&vide);
    sigemptyset(&defaut);
    sigaddset(&defaut, SIGPIPE);
    suite(posix_spawnattr_setsigmask(&p.attributs, &vide));
    suite(posix_spawnattr_setsigdefault(&p.attributs, &defaut));
    suite(posix_spawnattr_setflags(&p.attributs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    if (rc != 0) return echec(erreurf("%s : %w", o.executable, erreurSysteme(rc)));

    std::vector<char*> argv;
    argv.reserve(o.arguments.size() + 2);
    argv.push_back(const_cast<char*>(o.executable.c_str()));
    for (const auto& a : o.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    rc = posix_spawn(&pid, o.executable.c_str(), &p.actions, &p.attributs, argv.data(), environ);
    if (rc != 0) return echec(erreurLancement(o, rc == ENOENT, erreurSysteme(rc)));
    // A pidfd lets a wait with a limit or a context sleep in poll; without
    // one (old kernels, filtered system calls) the wait polls waitpid.
    Descripteur pidfd(syscall(SYS_pidfd_open, pid, 0));
    return Processus(std::move(pidfd), static_cast<std::uint32_t>(pid));
}

Resultat<std::optional<std::uint32_t>> Processus::attendreJusque(std::optional<std::chrono::milliseconds> delai,
                                                                 const Contexte* ctx) {
    // A reaped child cannot be waited for again, so later calls must answer from the cached code.
    if (code_) return code_;
    if (pid_ == 0) return echec(Erreur("processus invalide"));
    const pid_t pid = static_cast<pid_t>(pid_);
    using horloge = std::chrono::steady_clock;
    const auto fin = delai ? horloge::now() + *delai : horloge::time_point::max();

    // Woken by the context's cancellation while poll sleeps. The function is
    // declared after the descriptor it writes to, so it goes first.
    Descripteur reveil;
    std::optional<Contexte::Rappel> rappel;
    if (ctx != nullptr && poignee_) {
        reveil.reinitialiser(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (reveil)
            rappel.emplace(*ctx, [fd = static_cast<int>(reveil.get())] {
                std::uint64_t un = 1;
                [[maybe_unused]] auto n = write(fd, &un, sizeof un);
            });
    }

    for (;;) {
        int statut = 0;
        // Blocks only when there is neither a limit nor a context. Testing the child before the
        // cancellation and the limit means that a child already ended is still reported, and that
        // a zero limit makes a single check.
        pid_t r = waitpid(pid, &statut, (delai || ctx != nullptr) ? WNOHANG : 0);
        if (r == pid) {
            code_ = codeSortie(statut);
            return code_;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            return echec(erreurf("attente du processus %d : %w", pid_, erreurSysteme(errno)));
        }
        // An empty optional means that the child was still running at the last check, whether
        // cancelled or out of time.
        if (ctx != nullptr && ctx->annule()) return std::optional<std::uint32_t>();
        auto reste = fin - horloge::now();
        if (reste <= horloge::duration::zero()) return std::optional<std::uint32_t>();
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(reste);
        if (poignee_ && (ctx == nullptr || reveil)) {
            pollfd attente[2] = {{static_cast<int>(poignee_.get()), POLLIN, 0}, {static_cast<int>(reveil.get()), POLLIN, 0}};
            // The cap of 1 << 30 ms (about 12 days) keeps the value within an int; a longer wait
            // just goes round the loop again.
            int limite = delai ? static_cast<int>(std::min<std::int64_t>(ms.count(), 1 << 30)) : -1;
            // The result is not needed: a wake-up, a timeout or a signal all lead back to the
            // checks above.
            poll(attente, reveil ? 2 : 1, limite);
        } else {
            // Nothing signals the child's end here, so it is noticed at the next slice, about 10
            // ms later at most.
            auto tranche = std::min<std::chrono::milliseconds>(ms, std::chrono::milliseconds(10));
            if (ctx != nullptr)
                (void)ctx->attendre(tranche);
            else
                std::this_thread::sleep_for(tranche);
        }
    }
}

Resultat<std::string> cheminExecutable() {
    std::string chemin(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", chemin.data(), chemin.size());
        if (n < 0) return echec(erreurf("/proc/self/exe : %w", erreurSysteme(errno)));
        // readlink cuts a long path without an error and adds no terminator, so a full buffer may
        // hold a truncated path: 255 bytes fit in 256, while 256 bytes take another round with
        // 512.
        if (static_cast<std::size_t>(n) < chemin.size()) {
            chemin.resize(static_cast<std::size_t>(n));
            return chemin;
        }
        chemin.resize(chemin.size() * 2);
    }
}

}  // namespace kavri::plateforme
