/*
 * Gives the test server and tests their loopback TCP sockets on POSIX. The sockets are
 * non-blocking: callers wait in `attendrePrise` with a time limit, then read or write what they
 * can. Transfers return a byte count, -1 when the call should be tried again, or -2 when the
 * connection failed.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/socket_test.hpp"

namespace kavri::test {

namespace {
void nonBloquant(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
}  // namespace

Prise ecouterLocal(std::uint16_t& port, int fileAttente) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return priseInvalide;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname reads back, so servers running
    // side by side do not collide.
    a.sin_port = 0;
    socklen_t l = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, fileAttente) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
        close(fd);
        return priseInvalide;
    }
    nonBloquant(fd);
    port = ntohs(a.sin_port);
    return fd;
}

Prise connecterLocal(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return priseInvalide;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // EINPROGRESS is the normal start of a non-blocking connection; the socket becomes writable
    // once the attempt has ended.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return priseInvalide;
    }
    return fd;
}

Prise accepter(Prise ecoute) {
    int fd = accept4(static_cast<int>(ecoute), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return priseInvalide;
    int un = 1;
    // Without this, small writes could be held back and merged, which would blur the pauses
    // between pieces.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
    return fd;
}

Attente attendrePrise(Prise p, bool ecriture, int ms) {
    pollfd pf{static_cast<int>(p), static_cast<short>(ecriture ? POLLOUT : POLLIN), 0};
    int r = poll(&pf, 1, ms);
    // An interrupted wait counts as a timeout, so callers simply loop.
    if (r < 0) return errno == EINTR ? Attente::delai : Attente::erreur;
    return r == 0 ? Attente::delai : Attente::prete;
}

long recevoir(Prise p, char* tampon, std::size_t taille) {
    ssize_t n = recv(static_cast<int>(p), tampon, taille, 0);
    // 0 means that the peer has closed its side.
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -1 : -2;
}

long envoyer(Prise p, const char* donnees, std::size_t taille) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by default
    // end the whole test process.
    ssize_t n = send(static_cast<int>(p), donnees, taille, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -1 : -2;
}

void fermerPrise(Prise p) {
    // Accepts `priseInvalide`, which lets the server be stopped twice.
    if (p != priseInvalide) close(static_cast<int>(p));
}

}  // namespace kavri::test
