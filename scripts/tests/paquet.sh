#!/usr/bin/env bash
# The full-game package of kavri-publier read by other tools than our own:
# Info-ZIP's unzip -t, Python's zipfile (-t, then every entry compared with
# the game file it comes from), and 7-Zip when present. Once with the real
# Zip64 limits (no Zip64 record may appear) and once with --seuil-zip64, so
# that the Zip64 records and extra fields are read by them too. The
# manifest's "paquet" entry must give the archive's SHA-256 and size.
#
#   scripts/tests/paquet.sh [BUILD_FOLDER]      (default build/linux)
# Exit status 0 on success, 1 on a fault, 77 when a tool is missing.
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
publier=${KAVRI_PUBLIER:-$build/outils/kavri-publier}
[ -x "$publier" ] || { echo "test-paquet : $publier absent, test sauté"; exit 77; }
for outil in unzip python3; do
  command -v "$outil" >/dev/null || { echo "test-paquet : $outil absent, test sauté"; exit 77; }
done
sept=$(command -v 7zz || command -v 7z || true)

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT

# The game: random and compressible contents over several read buffers,
# duplicates, an empty file, small files, non-ASCII names, nested folders.
python3 - "$travail/jeu" <<'EOF'
import os, random, sys
r = random.Random(11)
racine = sys.argv[1]
def ecrire(chemin, donnees):
    p = os.path.join(racine, chemin)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(donnees)
aleatoire = r.randbytes(3 << 20)
ecrire("Game.exe", aleatoire)
ecrire("Data/copie.bin", aleatoire)
ecrire("Data/Etc/ps-defaut.dat", b"".join(b"cle%d=valeur %d\n" % (i % 300, i) for i in range(200000)))
ecrire("Données/été/Noël.txt", "accents é è ç\n".encode() * 1000)
ecrire("vide", b"")
for i in range(300):
    ecrire("petits/%03d.bin" % i, r.randbytes(r.randrange(0, 3000)) if i % 2 else b"x" * r.randrange(0, 3000))
EOF
"$publier" cles --prive "$travail/cle" >/dev/null 2>&1
"$publier" publier --jeu "$travail/jeu" --sortie "$travail/normal" --version 4 --cle "$travail/cle" \
  --exe Game.exe --paquet >/dev/null 2>"$travail/log" || { cat "$travail/log"; exit 1; }
"$publier" publier --jeu "$travail/jeu" --sortie "$travail/zip64" --version 4 --cle "$travail/cle" \
  --exe Game.exe --paquet --seuil-zip64 1000 >/dev/null 2>"$travail/log" || { cat "$travail/log"; exit 1; }

echec=0
for sortie in normal zip64; do
  zip=$travail/$sortie/paquet/jeu-v4.zip
  echo "test-paquet : $sortie"
  unzip -tq "$zip" || { echo "test-paquet : ÉCHEC unzip -t ($sortie)"; echec=1; }
  python3 -m zipfile -t "$zip" >/dev/null || { echo "test-paquet : ÉCHEC python3 -m zipfile -t ($sortie)"; echec=1; }
  if [ -n "$sept" ]; then
    "$sept" t "$zip" >"$travail/7z.log" 2>&1 || { cat "$travail/7z.log"; echo "test-paquet : ÉCHEC 7-Zip ($sortie)"; echec=1; }
  fi
  python3 - "$travail/jeu" "$travail/$sortie" "$sortie" <<'EOF' || echec=1
import hashlib, json, os, sys, zipfile
jeu, sortie, cas = sys.argv[1:]
fautes = []
m = json.load(open(os.path.join(sortie, "manifest.json"), "rb"))
p = m["paquet"]
chemin = os.path.join(sortie, p["chemin"])
octets = open(chemin, "rb").read()
if list(p) != ["chemin", "version", "h", "t"]:
    fautes.append("membres du paquet : %r" % list(p))
if p["chemin"] != "paquet/jeu-v4.zip" or p["version"] != 4:
    fautes.append("chemin ou version : %r" % p)
if p["h"] != hashlib.sha256(octets).hexdigest() or p["t"] != len(octets):
    fautes.append("h ou t ne sont pas ceux de l'archive")
zip64 = b"PK\x06\x06" in octets[-200:]
if zip64 != (cas == "zip64"):
    fautes.append("enregistrement de fin Zip64 %s" % ("présent" if zip64 else "absent"))
z = zipfile.ZipFile(chemin)
infos = z.infolist()
noms = [i.filename for i in infos]
attendus = [f["c"] for f in m["fichiers"]]
if noms != attendus:
    fautes.append("entrées %r au lieu de %r" % (noms[:5], attendus[:5]))
for i, f in zip(infos, m["fichiers"]):
    contenu = z.read(i)
    if contenu != open(os.path.join(jeu, f["c"]), "rb").read():
        fautes.append("%s : contenu différent" % i.filename)
    if not i.flag_bits & 0x800 or i.flag_bits & 0x8:
        fautes.append("%s : drapeaux %#x" % (i.filename, i.flag_bits))
    if i.compress_type != (zipfile.ZIP_DEFLATED if f.get("z") else zipfile.ZIP_STORED):
        fautes.append("%s : méthode %d" % (i.filename, i.compress_type))
    if i.date_time != (1980, 1, 1, 0, 0, 0):
        fautes.append("%s : date %r" % (i.filename, i.date_time))
    ids, k = [], 0
    while k + 4 <= len(i.extra):
        ids.append(int.from_bytes(i.extra[k:k + 2], "little"))
        k += 4 + int.from_bytes(i.extra[k + 2:k + 4], "little")
    a_zip64 = ids == [1]
    if ids not in ([], [1]):
        fautes.append("%s : champs extra %r" % (i.filename, ids))
    besoin = cas == "zip64" and (i.file_size >= 1000 or i.compress_size >= 1000 or i.header_offset >= 1000)
    if a_zip64 != besoin:
        fautes.append("%s : champ Zip64 %s" % (i.filename, "en trop" if a_zip64 else "absent"))
for faute in fautes:
    print("test-paquet : ÉCHEC " + cas + " : " + faute)
print("test-paquet : %s : %d entrées lues par zipfile, %d octets" % (cas, len(infos), len(octets)))
sys.exit(1 if fautes else 0)
EOF
done
[ "$echec" = 0 ] && echo "test-paquet : réussi"
exit "$echec"
