#pragma once
// The few socket calls of the test server: POSIX sockets or Winsock, one
// file each (socket_posix.cpp, socket_windows.cpp). Every socket is
// non-blocking; callers wait with `attendrePrise`.
#include <cstddef>
#include <cstdint>

namespace kavri::test {

using Prise = std::intptr_t;
constexpr Prise priseInvalide = -1;

// A listening socket on 127.0.0.1, on a port chosen by the system, with
// room for `fileAttente` connections that are not accepted yet.
Prise ecouterLocal(std::uint16_t& port, int fileAttente = 64);
// A connection to `port` of 127.0.0.1, begun but maybe not yet established
// (writable once it is).
Prise connecterLocal(std::uint16_t port);
// A waiting connection, or priseInvalide when there is none.
Prise accepter(Prise ecoute);

enum class Attente { prete, delai, erreur };
// Waits until the socket can be read (or written) or `ms` milliseconds pass.
Attente attendrePrise(Prise p, bool ecriture, int ms);

// Bytes moved; 0: the peer closed (reception only); -1: would block; -2: error.
long recevoir(Prise p, char* tampon, std::size_t taille);
long envoyer(Prise p, const char* donnees, std::size_t taille);
void fermerPrise(Prise p);

}  // namespace kavri::test
