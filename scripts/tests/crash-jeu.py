#!/usr/bin/env python3
"""Helpers of scripts/tests/crash.sh.

  crash-jeu.py generer V1 V2 GRAINE      writes two versions of a test game
  crash-jeu.py controler JEU M1 M2...    after a kill: checks the game folder
                                         against every content ever published
  crash-jeu.py final JEU MANIFESTE       after the last run: the folder is the
                                         manifest, byte for byte
Exits 1 with one line per fault found.
"""
import hashlib
import json
import os
import random
import sys

ETAT = "kavri-etat.json"
TEMP = "kavri-temp"


def ecrire(racine, chemin, donnees):
    p = os.path.join(racine, chemin)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(donnees)


def generer(v1, v2, graine):
    """About 300 files, a few MB: random (incompressible) and text
    (compressible) contents, sizes from 0 to 320 KB, some shared by several
    paths. V2 changes about half of them (some keeping their size), deletes
    some and adds others."""
    r = random.Random(graine)

    def contenu(taille):
        if r.random() < 0.4:
            mot = ("ligne %d du fichier de données du jeu\n" % r.randrange(10**6)).encode()
            return (mot * (taille // len(mot) + 1))[:taille]
        return r.randbytes(taille)

    def taille():
        # Small and medium files go out at once; the large ones take a second
        # or two each behind the server's throttling, so that most kills fall
        # while objects are being received.
        x = r.random()
        if x < 0.05:
            return 0
        if x < 0.65:
            return r.randrange(1, 20000)
        if x < 0.92:
            return r.randrange(20000, 100000)
        return r.randrange(160000, 320000)

    dossiers = ["", "Data/", "Data/Etc/", "Data/Modèles/", "Son/Musique/", "Cartes/Zone 1/"]
    jeu = {}
    for i in range(280):
        jeu["%sfichier-%03d.dat" % (r.choice(dossiers), i)] = contenu(taille())
    jeu["Jeu.exe"] = r.randbytes(300000)
    partage = r.randbytes(70000)
    for c in ("Data/partage-a.bin", "Data/Etc/partage-b.bin", "Son/partage-c.bin"):
        jeu[c] = partage

    nouveau = {}
    noms = sorted(jeu)
    for c in noms:
        x = r.random()
        if x < 0.07:
            continue  # deleted in v2
        if x < 0.35:
            nouveau[c] = jeu[c]  # unchanged
        elif x < 0.55 and len(jeu[c]) > 0:
            nouveau[c] = contenu(len(jeu[c]))  # same size, other content
        else:
            nouveau[c] = contenu(taille())
    for i in range(30):
        nouveau["%snouveau-%03d.dat" % (r.choice(dossiers), i)] = contenu(taille())
    partage2 = r.randbytes(90000)
    for c in ("Data/partage-a.bin", "Data/Etc/partage-b.bin", "Son/partage-c.bin", "Son/partage-d.bin"):
        nouveau[c] = partage2
    nouveau["Jeu.exe"] = r.randbytes(310000)

    for racine, fichiers in ((v1, jeu), (v2, nouveau)):
        for c, d in fichiers.items():
            ecrire(racine, c, d)


def sha256(chemin):
    h = hashlib.sha256()
    with open(chemin, "rb") as f:
        while True:
            b = f.read(1 << 20)
            if not b:
                return h.hexdigest()
            h.update(b)


def manifeste(chemin):
    with open(chemin, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def fichiers_du_jeu(jeu):
    """Every file of the game folder outside "kavri-temp", as manifest paths."""
    for dossier, sous, fichiers in os.walk(jeu):
        rel = os.path.relpath(dossier, jeu)
        if rel == TEMP:
            sous[:] = []
            continue
        for f in fichiers:
            c = f if rel == "." else rel.replace(os.sep, "/") + "/" + f
            yield c


def lire_etat(jeu, fautes):
    p = os.path.join(jeu, ETAT)
    if not os.path.exists(p):
        return None
    try:
        with open(p, "rb") as f:
            etat = json.loads(f.read().decode("utf-8"))
        if not isinstance(etat, dict) or not isinstance(etat.get("fichiers"), dict):
            raise ValueError("pas d'objet \"fichiers\"")
        return etat
    except Exception as e:  # noqa: BLE001 - any decoding fault is the finding
        fautes.append("%s illisible : %s" % (ETAT, e))
        return None


def controler(jeu, manifestes):
    fautes = []
    connus = {}
    for m in manifestes:
        for f in manifeste(m)["fichiers"]:
            connus.setdefault(f["c"], set()).add(f["h"])
    for c in fichiers_du_jeu(jeu):
        if c in (ETAT, ETAT + ".tmp"):
            continue
        if c not in connus:
            fautes.append("fichier inattendu hors de %s : %s" % (TEMP, c))
        elif sha256(os.path.join(jeu, c)) not in connus[c]:
            fautes.append("contenu à moitié écrit ou inconnu : %s" % c)
    etat = lire_etat(jeu, fautes)
    # A record that matches the file's size and time vouches for its content:
    # the next start would trust it without reading it.
    if etat:
        for cle, r in etat["fichiers"].items():
            p = os.path.join(jeu, r["c"])
            try:
                st = os.stat(p)
            except FileNotFoundError:
                continue
            if st.st_size == r["t"] and st.st_mtime_ns == r["m"] and sha256(p) != r["h"]:
                fautes.append("l'état garantit un contenu faux : %s" % r["c"])
    return fautes


def final(jeu, chemin_manifeste):
    fautes = []
    m = manifeste(chemin_manifeste)
    attendus = {f["c"]: f for f in m["fichiers"]}
    for c, f in attendus.items():
        p = os.path.join(jeu, c)
        if not os.path.isfile(p):
            fautes.append("absent : %s" % c)
        elif sha256(p) != f["h"] or os.path.getsize(p) != f["t"]:
            fautes.append("différent du manifeste : %s" % c)
    for c in fichiers_du_jeu(jeu):
        if c != ETAT and c not in attendus:
            fautes.append("fichier en trop : %s" % c)
    if os.path.exists(os.path.join(jeu, TEMP)):
        fautes.append("%s n'a pas été supprimé" % TEMP)
    etat = lire_etat(jeu, fautes)
    if etat is None:
        fautes.append("pas d'état lisible")
    else:
        if etat.get("version") != m["version"]:
            fautes.append("version de l'état %r au lieu de %r" % (etat.get("version"), m["version"]))
        enregistres = {r["c"]: r for r in etat["fichiers"].values()}
        for c in set(enregistres) - set(attendus):
            fautes.append("enregistré en trop : %s" % c)
        for c, f in attendus.items():
            r = enregistres.get(c)
            if r is None or r["h"] != f["h"] or r["t"] != f["t"]:
                fautes.append("enregistrement absent ou faux : %s" % c)
        # A finished run has settled every file noted by an unfinished one.
        for r in (etat.get("en_cours") or {}).values():
            fautes.append("encore noté en cours : %s" % r.get("c"))
    return fautes


def main():
    commande = sys.argv[1]
    if commande == "generer":
        generer(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return 0
    fautes = controler(sys.argv[2], sys.argv[3:]) if commande == "controler" else final(sys.argv[2], sys.argv[3])
    for f in fautes:
        print(f)
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
