#!/usr/bin/env bash
# Makes the zip archives that the zip reader's tests read, with real tools:
# Info-ZIP zip, 7-Zip and Python's zipfile, plus damaged copies of them.
#   bash scripts/tests/fabriquer-archives.sh DOSSIER
# DOSSIER/attendu/ holds the files that went into the archives; the tests
# compare what they read with them. The tests find DOSSIER through the
# environment variable KAVRI_ARCHIVES_TEST.
set -euo pipefail
sortie=$(realpath -m "${1:?dossier de sortie}")
rm -rf "$sortie"
mkdir -p "$sortie/attendu"
sept=$(command -v 7zz || command -v 7z || true)
[ -n "$sept" ] || { echo "7-Zip introuvable (paquet 7zip)" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip introuvable (paquet zip)" >&2; exit 1; }

# The source tree: compressible text over several read buffers, random bytes
# (that deflate cannot shrink), an empty file, a folder, letter case and a
# non-ASCII name.
cd "$sortie/attendu"
python3 - <<'EOF'
import os, random
random.seed(7)
os.makedirs("Data/Sous", exist_ok=True)
with open("texte.txt", "w") as f:
    for i in range(40000):
        f.write("ligne %d du fichier de test, assez répétitive pour deflate\n" % i)
with open("aleatoire.bin", "wb") as f:
    f.write(bytes(random.getrandbits(8) for _ in range(700000)))
open("vide.txt", "wb").close()
with open("Data/Sous/Casse.TXT", "wb") as f:
    f.write(b"Nom en majuscules et minuscules\n")
with open("Data/\u00e9t\u00e9.txt", "wb") as f:
    f.write("nom non ASCII\n".encode())
EOF
membres=(texte.txt aleatoire.bin vide.txt Data/ Data/Sous/ Data/Sous/Casse.TXT "Data/été.txt")

# Info-ZIP: deflated (random data ends up stored), all stored, bzip2 (a
# method the reader refuses), encrypted, and a stream from a pipe, which has
# a data descriptor and Zip64 local fields.
zip -q -X "$sortie/infozip.zip" "${membres[@]}"
zip -q -X "$sortie/infozip-stocke.zip" -0 "${membres[@]}"
zip -q -X "$sortie/infozip-bzip2.zip" -Z bzip2 texte.txt
zip -q -X "$sortie/infozip-chiffre.zip" -P secret texte.txt
zip -q -X - - < texte.txt | cat > "$sortie/infozip-flux.zip"

# 7-Zip: deflated with folders, and stored.
"$sept" a -tzip -bso0 -bsp0 "$sortie/7zip.zip" "${membres[@]}"
"$sept" a -tzip -mx0 -bso0 -bsp0 "$sortie/7zip-stocke.zip" texte.txt aleatoire.bin

# Python's zipfile: an entry with forced Zip64 local fields; every size and
# offset through Zip64 fields and end records (by lowering the module's
# limits, as a multi-gigabyte archive would); and 70,000 entries, beyond what
# the 16-bit count holds.
cd "$sortie"
python3 - <<'EOF'
import zipfile
texte = open("attendu/texte.txt", "rb").read()
aleatoire = open("attendu/aleatoire.bin", "rb").read()

with zipfile.ZipFile("python-zip64-local.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("texte.txt", "w", force_zip64=True) as e:
        e.write(texte)
    z.writestr("aleatoire.bin", aleatoire, zipfile.ZIP_STORED)

limite, nombre = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 1000, 1
with zipfile.ZipFile("python-zip64.zip", "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
    z.writestr("texte.txt", texte)
    z.writestr("aleatoire.bin", aleatoire, zipfile.ZIP_STORED)
    z.writestr("vide.txt", b"")
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limite, nombre

with zipfile.ZipFile("python-70000.zip", "w", zipfile.ZIP_STORED, allowZip64=True) as z:
    for i in range(70000):
        z.writestr("f/%05d" % i, b"%d" % i)
EOF

# Damaged copies. The data offset of an entry comes from its local header.
python3 - <<'EOF'
import struct, zipfile

def debut_donnees(chemin, nom):
    with zipfile.ZipFile(chemin) as z:
        info = z.getinfo(nom)
    with open(chemin, "rb") as f:
        f.seek(info.header_offset)
        entete = f.read(30)
    ln, lx = struct.unpack("<HH", entete[26:30])
    return info.header_offset + 30 + ln + lx, info.compress_size

def modifier(source, cible, position, octet_xor=0xFF):
    b = bytearray(open(source, "rb").read())
    b[position] ^= octet_xor
    open(cible, "wb").write(b)

# A stored entry with one byte flipped: only the CRC-32 can tell.
p, n = debut_donnees("infozip-stocke.zip", "texte.txt")
modifier("infozip-stocke.zip", "crc-stocke.zip", p + n // 2)
# A deflated entry with one byte flipped in its compressed data.
p, n = debut_donnees("infozip.zip", "texte.txt")
modifier("infozip.zip", "crc-deflate.zip", p + n // 2)

b = open("infozip.zip", "rb").read()
fin = b.rfind(b"PK\x05\x06")
(taille_rep, offset_rep) = struct.unpack("<II", b[fin + 12:fin + 20])
# The archive cut in the middle of its central directory.
open("tronque.zip", "wb").write(b[:offset_rep + taille_rep // 2])
# The central directory's second half gone, the end record kept as it was.
open("repertoire-tronque.zip", "wb").write(b[:offset_rep + taille_rep // 2] + b[fin:])
# The end record announces more entries than the directory holds.
e = bytearray(b)
struct.pack_into("<HH", e, fin + 8, 200, 200)
open("nombre-faux.zip", "wb").write(e)
# A local header whose name differs from the central one.
with zipfile.ZipFile("infozip.zip") as z:
    off = z.getinfo("texte.txt").header_offset
l = bytearray(b)
l[off + 30] ^= 0x20
open("local-different.zip", "wb").write(l)
# A deflated entry whose declared size (central and local alike) is one byte
# more, or one byte less, than what its data holds.
def taille_declaree(cible, delta):
    t = bytearray(b)
    i = offset_rep
    while i < offset_rep + taille_rep:
        ln, lx, lc = struct.unpack("<HHH", t[i + 28:i + 34])
        if t[i + 46:i + 46 + ln] == b"texte.txt":
            (local,) = struct.unpack("<I", t[i + 42:i + 46])
            for pos in (i + 24, local + 22):
                (v,) = struct.unpack("<I", t[pos:pos + 4])
                struct.pack_into("<I", t, pos, v + delta)
        i += 46 + ln + lx + lc
    open(cible, "wb").write(t)
taille_declaree("plus-long-que-declare.zip", -1)
taille_declaree("plus-court-que-declare.zip", 1)
EOF
echo "archives de test dans $sortie"
