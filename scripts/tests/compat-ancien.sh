#!/usr/bin/env bash
# Launchers already in players' hands keep working with trees written by
# today's publisher, chunked large files included: the Linux launcher of an
# earlier commit, built here from the repository's history (only its
# launcher target, kept in build/ancien/COMMIT between runs), installs a game
# from nginx and then updates it, byte for byte.
#   scripts/tests/compat-ancien.sh BUILD_LINUX [COMMIT]
# COMMIT: the last one before chunked objects (383195b) unless given.
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:?Linux build folder}")
commit=${2:-383195b}
publier=$build_linux/outils/kavri-publier
cle=$racine/tests/e2e/cle-essai.prive

# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"
# shellcheck source=scripts/bibliotheque/lanceur-ancien.sh
source "$racine/scripts/bibliotheque/lanceur-ancien.sh"

# The earlier launcher, built once per commit.
lanceur=$(lanceur_ancien "$commit") || exit 1

travail=$(mktemp -d /tmp/kavri-compat.XXXXXX)
chmod 755 "$travail"  # nginx's workers read the published trees
trap 'bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx"; rm -rf "$travail"' EXIT
source=$travail/source
jeu=$travail/jeu
srv=$travail/srv
mkdir -p "$source/bin" "$source/Data" "$jeu"

# Files just above the chunking size keep it cheap: one compressible (its
# object is many gzip members), one random (stored raw, with an index).
texte() {  # texte TAILLE: random text of 16 letters
  python3 -c 'import os, sys; sys.stdout.buffer.write(bytes(97 + b % 16 for b in os.urandom(int(sys.argv[1]))))' "$1"
}
texte $(((8 << 20) + 4321)) >"$source/Data/texte.dat"
head -c $(((8 << 20) + 17)) /dev/urandom >"$source/Data/aleatoire.dat"
echo "jeu" >"$source/bin/jeu"
echo "petit" >"$source/Data/petit.txt"

contenu() { (cd "$1" && find . -type f ! -name 'kavri-*' ! -name Langue.txt -print0 | sort -z | xargs -0 sha256sum); }
memes_fichiers() { [ "$(contenu "$source")" = "$(contenu "$jeu")" ]; }
contient() { grep -qF -- "$2" <<<"$1"; }
publier_version() {
  "$publier" publier --jeu "$source" --sortie "$srv" --version "$1" --cle "$cle" --exe bin/jeu >/dev/null &&
    chmod -R a+rX "$srv"
}
lancer() {
  sortie=$(timeout 120 "$lanceur" -console -dossier "$jeu" 2>&1)
  statut=$?
}
decoupes() { grep -o '"index":{' "$srv/manifest.json" | wc -l; }
membres_gzip() {  # the number of gzip members of the object of a file
  local h
  h=$(sha256sum <"$source/$1" | cut -d' ' -f1)
  python3 - "$srv/fichiers/${h:0:2}/$h.gz" <<'PY'
import sys, zlib
d = open(sys.argv[1], "rb").read()
n = 0
while d:
    z = zlib.decompressobj(31)
    z.decompress(d)
    d = z.unused_data
    n += 1
print(n)
PY
}

echo "== le launcher de $commit, un arbre du publieur d'aujourd'hui"
verifier "publication v1" publier_version 1
verifier "v1 : deux fichiers découpés, avec leur index" [ "$(decoupes)" = 2 ]
verifier "v1 : l'objet compressible est fait de plusieurs membres gzip" [ "$(membres_gzip Data/texte.dat)" -gt 30 ]
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail" "$travail/nginx")
printf 'url=%s\r\n' "${url}srv" >"$jeu/kavri-launcher.ini"
printf 'fr\r\n' >"$jeu/Langue.txt"
lancer
verifier "installation : statut 0" [ "$statut" = 0 ]
verifier "installation : état final" contient "$sortie" "Le jeu est à jour.  Version 1"
verifier "installation : fichiers identiques" memes_fichiers

# A change inside each large file, one of them renamed, a small one changed.
python3 - "$source/Data/texte.dat" <<'PY'
import sys
p = sys.argv[1]
d = bytearray(open(p, "rb").read())
d[3_000_001:3_000_001] = b"insertion " * 10_000
d[6_000_003:6_000_003 + 65_536] = b"z" * 65_536
open(p, "wb").write(d)
PY
mv "$source/Data/aleatoire.dat" "$source/Data/renomme.dat"
printf 'changé' | dd of="$source/Data/renomme.dat" bs=1 seek=5000001 conv=notrunc status=none
echo "petit, changé" >"$source/Data/petit.txt"
verifier "publication v2" publier_version 2
verifier "v2 : deux fichiers découpés, avec leur index" [ "$(decoupes)" = 2 ]
lancer
verifier "mise à jour : statut 0" [ "$statut" = 0 ]
verifier "mise à jour : état final" contient "$sortie" "Le jeu est à jour.  Version 2"
verifier "mise à jour : fichiers identiques" memes_fichiers
verifier "mise à jour : l'ancien nom supprimé" [ ! -e "$jeu/Data/aleatoire.dat" ]
bilan
