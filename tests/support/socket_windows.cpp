/*
 * Implements the test server's socket calls over Winsock. Both functions that create a socket
 * start Winsock first; the others work on a socket obtained that way. Connections and listeners
 * are made non-blocking before they are handed out, so a caller alternates attendrePrise with
 * accepter, recevoir or envoyer. Winsock's last error decides between "try again later" and a real
 * failure.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "support/socket_test.hpp"

namespace kavri::test {

namespace {
void demarrerWinsock() {
    static std::once_flag fait;
    std::call_once(fait, [] {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    });
}
SOCKET s(Prise p) { return static_cast<SOCKET>(p); }
void nonBloquant(SOCKET so) {
    u_long un = 1;
    ioctlsocket(so, FIONBIO, &un);
}
// Must run right after the failed call, before another Winsock call can replace the thread's last
// error. An interrupted call counts as one to retry.
bool bloquerait() {
    int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINTR;
}
}  // namespace

Prise ecouterLocal(std::uint16_t& port, int fileAttente) {
    demarrerWinsock();
    SOCKET so = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (so == INVALID_SOCKET) return priseInvalide;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then overwrites `a` with the port really bound.
    a.sin_port = 0;
    int l = sizeof a;
    if (bind(so, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(so, fileAttente) != 0 ||
        getsockname(so, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
        closesocket(so);
        return priseInvalide;
    }
    nonBloquant(so);
    // Written on success only: after a failure the caller's `port` is unchanged.
    port = ntohs(a.sin_port);
    return static_cast<Prise>(so);
}

Prise connecterLocal(std::uint16_t port) {
    demarrerWinsock();
    SOCKET so = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (so == INVALID_SOCKET) return priseInvalide;
    // Set before connect, so that connect returns at once with WSAEWOULDBLOCK, which counts as
    // begun.
    nonBloquant(so);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(so, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        closesocket(so);
        return priseInvalide;
    }
    return static_cast<Prise>(so);
}

Prise accepter(Prise ecoute) {
    SOCKET so = accept(s(ecoute), nullptr, nullptr);
    if (so == INVALID_SOCKET) return priseInvalide;
    nonBloquant(so);
    BOOL un = TRUE;
    // Without Nagle's delay, small writes leave at once.
    setsockopt(so, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&un), sizeof un);
    return static_cast<Prise>(so);
}

Attente attendrePrise(Prise p, bool ecriture, int ms) {
    fd_set ensemble;
    FD_ZERO(&ensemble);
    FD_SET(s(p), &ensemble);
    // 1500 ms becomes 1 s and 500000 µs.
    timeval t{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument.
    int r = select(0, ecriture ? nullptr : &ensemble, ecriture ? &ensemble : nullptr, nullptr, &t);
    if (r == SOCKET_ERROR) return Attente::erreur;
    return r == 0 ? Attente::delai : Attente::prete;
}

long recevoir(Prise p, char* tampon, std::size_t taille) {
    // `taille` must fit in an int.
    int n = recv(s(p), tampon, static_cast<int>(taille), 0);
    if (n >= 0) return n;
    return bloquerait() ? -1 : -2;
}

long envoyer(Prise p, const char* donnees, std::size_t taille) {
    int n = send(s(p), donnees, static_cast<int>(taille), 0);
    if (n >= 0) return n;
    return bloquerait() ? -1 : -2;
}

void fermerPrise(Prise p) {
    if (p != priseInvalide) closesocket(s(p));
}

}  // namespace kavri::test
