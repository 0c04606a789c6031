#!/usr/bin/env python3
"""Where the processor time of a run goes: the command runs once under
`perf record -g` (its output discarded), then its samples are sorted out.

  repartition.py COMMAND [ARGUMENT]...

Each sample is put in the first category that its call chain matches, from
the kernel's system-call frames and the library the sample fell in; the
figures are processor seconds summed over the threads, and shares of them.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

FREQUENCE = 999  # samples per second and per thread

# (category, what a frame of the chain matches), first match wins.
CATEGORIES = [
    ("réception (recv, poll, envoi des requêtes, libcurl)",
     re.compile(r"tcp_recvmsg|__x64_sys_recvfrom|do_sys_poll|__x64_sys_sendto|\(.*libcurl[^)]*\)$")),
    ("écriture des fichiers", re.compile(r"\bksys_write\b|\bvfs_write\b")),
    ("lecture des fichiers", re.compile(r"\bksys_read\b|\bvfs_read\b")),
    ("hachage SHA-256 (libgcrypt)", re.compile(r"\(.*libgcrypt[^)]*\)$")),
    ("décompression (zlib)", re.compile(r"\(.*libz\.[^)]*\)$")),
    ("renommages", re.compile(r"do_renameat2")),
    ("ouvertures, stat, dossiers, suppressions",
     re.compile(r"do_sys_openat2|vfs_fstatat|do_mkdirat|do_unlinkat|__x64_sys_close|do_rmdir")),
    ("état et manifeste (JSON)", re.compile(r"(?i)json|ecrireEtat|LireEtat|decoderManifeste|rapidjson")),
    ("synchronisation (verrous, réveils)", re.compile(r"futex|\bschedule\b")),
]


def echantillons(flux):
    chaine = []
    for ligne in flux:
        ligne = ligne.rstrip("\n")
        if not ligne.strip():
            if chaine:
                yield chaine
            chaine = []
        elif ligne[:1] in " \t":
            chaine.append(ligne.strip())
    if chaine:
        yield chaine


def profiler(commande):
    """The output of `perf script` for one run of `commande`, or None."""
    with tempfile.TemporaryDirectory() as dossier:
        donnees = os.path.join(dossier, "perf.data")
        try:
            r = subprocess.run(["perf", "record", "-F", str(FREQUENCE), "-g", "-o", donnees, "--"] + commande,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                print("   (répartition indisponible : %s)" % r.stderr.strip().splitlines()[-1:])
                return None
            return subprocess.run(["perf", "script", "-i", donnees], capture_output=True, text=True,
                                  errors="replace").stdout.splitlines()
        except FileNotFoundError:
            print("   (répartition indisponible : perf absent, paquet linux-perf)")
            return None


def main():
    lignes = profiler(sys.argv[1:])
    if lignes is None:
        return
    compte = collections.Counter()
    total = 0
    for chaine in echantillons(lignes):
        total += 1
        for nom, motif in CATEGORIES:
            if any(motif.search(cadre) for cadre in chaine):
                compte[nom] += 1
                break
        else:
            compte["autre (copies, allocations, code du lanceur)"] += 1
    if total == 0:
        print("   aucun échantillon")
        return
    print("   temps processeur : %.2f s en tout" % (total / FREQUENCE))
    for nom, n in compte.most_common():
        print("   %-55s %6.2f s  %5.1f %%" % (nom, n / FREQUENCE, 100.0 * n / total))


if __name__ == "__main__":
    main()
