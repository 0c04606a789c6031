#!/usr/bin/env python3
"""Helpers of the benchmarks that publish a game (scripts/bancs/maj.sh, lien.sh).

  scripts/bancs/jeu.py petits DOSSIER N            N small files (100 to 2,000 bytes)
  scripts/bancs/jeu.py gros DOSSIER OCTETS N       N files holding OCTETS bytes in all:
                                                   mostly random, one in ten text
  scripts/bancs/jeu.py uniformes DOSSIER N OCTETS  N random files of OCTETS bytes each
  scripts/bancs/jeu.py chemins MANIFESTE RACINE    the local path of every file, one a line
  scripts/bancs/jeu.py curl MANIFESTE URL SORTIE   a curl config fetching every distinct
                                                   object into SORTIE
  scripts/bancs/jeu.py aria2 MANIFESTE URL SORTIE  the same as an aria2c input file
"""
import json
import os
import random
import sys


def ecrire(racine, i, donnees):
    dossier = os.path.join(racine, "d%03d" % (i // 1000))
    os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, "f%06d.bin" % i), "wb") as f:
        f.write(donnees)


def petits(racine, n):
    r = random.Random(1)
    for i in range(n):
        ecrire(racine, i, r.randbytes(r.randrange(100, 2000)))


def gros(racine, total, n):
    r = random.Random(2)
    # Sizes from 1 KB to about 4 times the mean, a few large files, scaled to the total.
    tailles = [r.randrange(1000, 200000) for _ in range(n)]
    for i in r.sample(range(n), max(1, n // 1000)):
        tailles[i] = r.randrange(4 << 20, 16 << 20)
    facteur = total / sum(tailles)
    tailles = [max(1, int(t * facteur)) for t in tailles]
    tailles[0] += total - sum(tailles)
    ligne = b"".join(b"%06d objet=%d poids=%d zone=nord\n" % (k, k * 7, k % 97) for k in range(2000))
    for i, t in enumerate(tailles):
        if i % 10 == 0:
            donnees = (ligne * (t // len(ligne) + 1))[:t]
        else:
            donnees = r.randbytes(t)
        ecrire(racine, i, donnees)


def uniformes(racine, n, taille):
    r = random.Random(4)
    for i in range(n):
        ecrire(racine, i, r.randbytes(taille))


def fichiers(manifeste):
    with open(manifeste, "rb") as f:
        return json.loads(f.read())["fichiers"]


def chemins(manifeste, racine):
    for f in fichiers(manifeste):
        print(os.path.join(racine, f["c"]))


def objets(manifeste):
    """Each distinct object of the manifest once: (its path on the server, its name)."""
    vus = set()
    for f in fichiers(manifeste):
        if f["h"] in vus:
            continue
        vus.add(f["h"])
        nom = f["h"] + (".gz" if f.get("z", 0) > 0 else "")
        yield "fichiers/%s/%s" % (f["h"][:2], nom), nom


def curl(manifeste, url, sortie):
    for chemin, nom in objets(manifeste):
        print('url = "%s%s"' % (url, chemin))
        print('output = "%s/%s"' % (sortie, nom))


def aria2(manifeste, url, sortie):
    for chemin, nom in objets(manifeste):
        print("%s%s" % (url, chemin))
        print("  dir=%s" % sortie)
        print("  out=%s" % nom)


if __name__ == "__main__":
    c, a = sys.argv[1], sys.argv[2:]
    if c == "petits":
        petits(a[0], int(a[1]))
    elif c == "gros":
        gros(a[0], int(a[1]), int(a[2]))
    elif c == "uniformes":
        uniformes(a[0], int(a[1]), int(a[2]))
    elif c == "chemins":
        chemins(a[0], a[1])
    elif c == "curl":
        curl(a[0], a[1], a[2])
    elif c == "aria2":
        aria2(a[0], a[1], a[2])
    else:
        sys.exit("commande inconnue : " + c)
