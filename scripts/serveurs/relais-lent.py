#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that passes the answers on at a bounded rate, so
that a test can act while a download is under way.
  relais-lent.py PORT_CIBLE OCTETS_PAR_SECONDE
Prints the port it listens on, then relays until it is killed."""
import socket
import sys
import threading
import time

cible = ("127.0.0.1", int(sys.argv[1]))
debit = int(sys.argv[2])


def copier(source, destination, limite):
    try:
        while True:
            bloc = source.recv(16384)
            if not bloc:
                break
            destination.sendall(bloc)
            if limite:
                time.sleep(len(bloc) / debit)
    except OSError:
        pass
    finally:
        for s in (source, destination):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def servir(client):
    try:
        amont = socket.create_connection(cible)
    except OSError:
        client.close()
        return
    threading.Thread(target=copier, args=(client, amont, False), daemon=True).start()
    threading.Thread(target=copier, args=(amont, client, True), daemon=True).start()


ecoute = socket.socket()
ecoute.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ecoute.bind(("127.0.0.1", 0))
ecoute.listen(64)
print(ecoute.getsockname()[1], flush=True)
while True:
    c, _ = ecoute.accept()
    servir(c)
