#!/usr/bin/env bash
# Launchers already in players' hands keep working with trees written by
# today's publisher, chunked large files included: the Linux launcher of an
# earlier commit, built here from the repository's history (only its
# launcher target, kept in build/ancien/COMMIT between runs), installs a game
# from nginx and then updates it, byte for byte. The tree has what launchers
# of today walk and those ignore: roots of trust (root 2 rotates the manifest
# keys and keeps the built-in one among them, which signs manifest.json.sig),
# manifests that name their game and expire, a re-signed manifest. A root
# and a manifest without the built-in key end it: those launchers then refuse
# every update, as the README warns operators.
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

# The keys of the root ceremony: two root keys (2 of them sign the next
# root), a new manifest key, and the built-in key, root 1's.
cles=$travail/cles
mkdir -p "$cles"
install -m 600 "$cle" "$cles/integree.prive"
echo "$cle_publique_essai" >"$cles/integree.pub"
for nom in a b manifeste; do "$publier" cles --prive "$cles/$nom.prive" >"$cles/$nom.pub" 2>/dev/null; done
# ecrire_racine VERSION "SIGNERS" OPTIONS...: root VERSION of keys a and b,
# signed by each named key.
ecrire_racine() {
  local version=$1 signataires=$2 nom
  shift 2
  mkdir -p "$srv"
  "$publier" racine --sortie "$srv" --version "$version" --cle-racine "$cles/a.pub" --cle-racine "$cles/b.pub" \
    --seuil 2 "$@" >/dev/null || return 1
  for nom in $signataires; do
    "$publier" signer-racine --racine "$srv/racines/$version.json" --cle "$cles/$nom.prive" >/dev/null || return 1
  done
}
# The chain as launchers of today walk it, up to the served manifest.
chaine_valide() { "$publier" verifier-racines --sortie "$srv" --cle-integree "$cles/integree.pub" >/dev/null; }

contenu() { (cd "$1" && find . -type f ! -name 'kavri-*' ! -name Langue.txt -print0 | sort -z | xargs -0 sha256sum); }
memes_fichiers() { [ "$(contenu "$source")" = "$(contenu "$jeu")" ]; }
contient() { grep -qF -- "$2" <<<"$1"; }
publier_version() {  # publier_version VERSION [KEY]
  "$publier" publier --jeu "$source" --sortie "$srv" --version "$1" --cle "${2:-$cle}" --exe bin/jeu >/dev/null &&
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
verifier "racine 2 : clés de manifeste tournées, la clé intégrée gardée" \
  ecrire_racine 2 "integree a b" --cle-manifeste "$cles/integree.pub" --cle-manifeste "$cles/manifeste.pub"
verifier "publication v1" publier_version 1
verifier "v1 : le manifeste nomme son jeu et son expiration" \
  grep -q '"expire":"[^"]*","jeu":"kavri-morvane"' "$srv/manifest.json"
verifier "v1 : chaîne 1 → 2 valide pour les launchers d'aujourd'hui" chaine_valide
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
# The scheduled job's re-signature: a new expiry, the objects untouched.
cp "$srv/manifest.json.sig" "$travail/signature-v2"
objets() { (cd "$srv" && find fichiers -type f -printf '%p %s %T@\n' | sort); }
objets >"$travail/objets-v2"
resigner() { "$publier" resigner --sortie "$srv" --cle "$cles/integree.prive" --expire-jours 7 >/dev/null; }
verifier "v2 re-signée (resigner)" resigner
verifier "v2 re-signée : autre signature" bash -c '! cmp -s "$1" "$2"' _ "$srv/manifest.json.sig" "$travail/signature-v2"
verifier "v2 re-signée : objets inchangés" bash -c '[ "$(cat "$1")" = "$2" ]' _ "$travail/objets-v2" "$(objets)"
lancer
verifier "mise à jour : statut 0" [ "$statut" = 0 ]
verifier "mise à jour : état final" contient "$sortie" "Le jeu est à jour.  Version 2"
verifier "mise à jour : fichiers identiques" memes_fichiers
verifier "mise à jour : l'ancien nom supprimé" [ ! -e "$jeu/Data/aleatoire.dat" ]

# A channel published beside the default one, at a higher version, with
# other content: the earlier launcher reads the default pair only.
cp -a "$source" "$travail/source-beta"
echo "bêta" >"$travail/source-beta/Data/petit.txt"
verifier "publication du canal beta" bash -c '"$1" publier --jeu "$2" --sortie "$3" --version 3 --cle "$4" --exe bin/jeu \
  --canal beta >/dev/null && chmod -R a+rX "$3"' _ "$publier" "$travail/source-beta" "$srv" "$cle"
lancer
verifier "canal beta publié : statut 0" [ "$statut" = 0 ]
verifier "canal beta publié : toujours la version 2" contient "$sortie" "Le jeu est à jour.  Version 2"
verifier "canal beta publié : fichiers identiques" memes_fichiers

echo "== la clé intégrée retirée : le launcher de $commit refuse"
# Root 3 names the new manifest key alone; version 3 is signed by it.
cp -r "$source" "$travail/source-v2"
echo "petit, v3" >"$source/Data/petit.txt"
verifier "racine 3 : la clé intégrée n'est plus une clé de manifeste" \
  ecrire_racine 3 "a b" --cle-manifeste "$cles/manifeste.pub"
verifier "publication v3, signée par la nouvelle clé" publier_version 3 "$cles/manifeste.prive"
verifier "v3 : chaîne 1 → 3 valide pour les launchers d'aujourd'hui" chaine_valide
lancer
verifier "clé retirée : statut d'échec" [ "$statut" != 0 ]
verifier "clé retirée : manifeste refusé" contient "$sortie" "fichier de version non authentique"
verifier "clé retirée : les fichiers de la version 2 gardés" \
  bash -c '[ "$(cd "$1" && sha256sum Data/*)" = "$(cd "$2" && sha256sum Data/*)" ]' _ "$travail/source-v2" "$jeu"
bilan
