#!/usr/bin/env bash
# The threats to an update system, one row each, end to end: what a hostile
# server or a thief of a key serves, from a real nginx on loopback, to the
# real launchers in text mode (the Linux one, and the Windows one under
# Wine), and what they do with it: their status, the line the player reads,
# and the game folder, unchanged or equal to a genuine release.
#   scripts/tests/menaces.sh BUILD_LINUX [BUILD_WINDOWS]
# The launcher tested is KavriLauncher-essai, whose root of trust 1 is the
# committed test key (tests/e2e/cle-essai.prive). The rows run side by side
# (KAVRI_TACHES at a time, by default one more than the processors); each
# has its own game, trees and game folder. At the end, the table of the rows;
# the status is non-zero when any row failed in any build.
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:?Linux build folder}")
build_windows=${2:+$(realpath "$2")}
publier=$build_linux/outils/kavri-publier

# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"
# shellcheck source=scripts/bibliotheque/lanceur-texte.sh
source "$racine/scripts/bibliotheque/lanceur-texte.sh"

travail=$(mktemp -d /tmp/kavri-menaces.XXXXXX)
chmod 755 "$travail"  # nginx's workers read the published trees
trap 'bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx"; rm -rf "$travail"' EXIT
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --journal "$travail" "$travail/nginx") || exit 1

# The keys: the test key (the launcher's built-in root 1: its root key and
# manifest key), the service's new root and manifest keys, three root keys of a root
# with a threshold, and a thief's own key. Private key files are 0600, as
# signer-racine asks.
cles=$travail/cles
mkdir -m 700 "$cles"
install -m 600 "$racine/tests/e2e/cle-essai.prive" "$cles/essai.prive"
echo "KAVRI-CLE-PUBLIQUE-v1:d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a" >"$cles/essai.pub"
for nom in racine manifeste a b c voleur; do
  "$publier" cles --prive "$cles/$nom.prive" 2>/dev/null | grep '^KAVRI-CLE-PUBLIQUE' >"$cles/$nom.pub" || exit 1
done
cle=$cles/essai.prive

# ---- What each row is made of.

# A row's own game (three small files and the demo game) and game folder, in
# its folder $dossier ($source, $jeu), where its trees go too: nginx serves
# the tree NAME at ${url}BUILD/ROW/NAME.
preparer_ligne() {  # preparer_ligne LIGNE
  dossier=$travail/$construction/$1
  source=$dossier/source
  jeu=$dossier/jeu
  exe_jeu=bin/jeu$ext
  mkdir -p "$source/bin" "$source/Données" "$jeu"
  chmod 755 "$travail/$construction" "$dossier"
  cp "$programme_jeu" "$source/$exe_jeu"
  head -c 3000 /dev/urandom >"$source/Données/brut.dat"  # random: its object is stored raw
  echo "texte de la version 1" >"$source/Données/texte.txt"
  echo "reste" >"$source/reste.txt"
  printf 'fr\r\n' >"$jeu/Langue.txt"
  : >"$dossier/fait"
}
# The game changed, as a new release changes it.
changer_jeu() { echo "texte changé pour la version $1" >"$source/Données/texte.txt"; }
# A copy of the source as published as VERSION, for folder comparisons.
garder_version() { rm -rf "$dossier/v$1" && cp -a "$source" "$dossier/v$1"; }
lancer_jeu() { lancer -console -dossier "$(argument_dossier "$jeu")" "$@"; }
# The headline the player reads last: the final state, or the error, before
# the game starts.
message() { grep -v -e '^ERREUR :' -e '^Lancement du jeu…' <<<"$sortie" | tail -1 | sed 's/  .*//'; }
# One step of the row, as the table tells it.
noter() {  # noter ÉTAPE
  printf '%s%s : statut %s, « %s »' "$(if [ -s "$dossier/fait" ]; then echo ' ; '; fi)" "$1" "$statut" \
    "$(message)" >>"$dossier/fait"
}
# The game folder as the table tells it: the published version whose files
# it holds now, after AVANT (what it held earlier in the row), before APRÈS
# (what else the row saw of it).
etat_dossier() {  # etat_dossier [AVANT] [APRÈS]
  local v vu="aucune version publiée"
  for v in $(find "$dossier" -maxdepth 1 -name 'v[0-9]*' -printf '%f\n' | tr -d v | sort -n); do
    memes_fichiers "$dossier/v$v" "$jeu" && vu="= v$v"
  done
  echo "${1:+$1 }$vu${2:+, $2}" >"$dossier/etat"
}
# Every file of the game folder, the launcher's own included, with its size,
# time and hash; the log aside.
empreinte() {
  (cd "$jeu" && find . -type f ! -name 'kavri-launcher.log*' -printf '%p %s %T@\n' | sort &&
    find . -type f ! -name 'kavri-launcher.log*' -print0 | sort -z | xargs -0 sha256sum)
}
intact() { [ "$1" = "$(empreinte)" ]; }
# The launcher says the game is at that version, with status 0.
a_jour() { [ "$statut" = 0 ] && contient "$sortie" "Le jeu est à jour.  Version $1"; }
# Publishes VERSION of the source into TREE, the game folder pointed at it,
# the launcher run, its result checked.
installer() {  # installer ARBRE VERSION [OPTIONS DE PUBLICATION...]
  local arbre=$1 version=$2
  shift 2
  publier_version "$dossier/$arbre" "$version" "$@"
  garder_version "$version"
  ecrire_ini "$url${construction}/$ligne/$arbre"
  lancer_jeu
  verifier "v$version installée" a_jour "$version"
  verifier "v$version : fichiers identiques" memes_fichiers "$dossier/v$version" "$jeu"
}
servir() { ecrire_ini "$url${construction}/$ligne/$1"; }
# The Ed25519 signature of a file by a private key file, made by openssl as
# any holder of the key can.
signature_openssl() {  # signature_openssl FICHIER CLE
  python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex("302e020100300506032b657004220420" + sys.argv[1]))' \
    "$(sed 's/^KAVRI-CLE-PRIVEE-v1://' "$2")" | openssl pkey -inform DER -out "$dossier/cle.pem" &&
    openssl pkeyutl -sign -inkey "$dossier/cle.pem" -rawin -in "$1"
}
# An instant (seconds since 1970), as documents write it and as the launcher
# tells it.
date_iso() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ; }
date_lisible() { date -u -d "@$1" '+%Y-%m-%d %H:%M UTC'; }
# The document's expiry moved to that instant.
changer_expiration() { sed -i "s/\"expire\":\"[^\"]*\"/\"expire\":\"$(date_iso "$2")\"/" "$1"; }
# Root VERSION written into TREE and signed by the given private keys.
publier_racine() {  # publier_racine ARBRE VERSION "OPTIONS" CLE_PRIVEE...
  local arbre=$dossier/$1 version=$2 options=$3
  shift 3
  # shellcheck disable=SC2086
  "$publier" racine --sortie "$arbre" --version "$version" $options >/dev/null || return 1
  local c
  for c in "$@"; do "$publier" signer-racine --racine "$arbre/racines/$version.json" --cle "$cles/$c.prive" >/dev/null || return 1; done
  chmod -R a+rX "$arbre"
}

# ---- The rows. Each runs in a subshell of its own; its checks are counted
# there and its verdict left in $dossier.

lignes=(1a 1b 1c 2 3 3b 4a 4b 4c 5 6 7 8 9 10 10b)
declare -A titre servi
# v2 changes one file only, so that nothing else of it is placed: a new
# compressible file (its object is gzip) or a changed small one (raw).
objet_altere() {  # objet_altere FICHIER
  local fichier=$1 h
  installer srv 1
  if [ "$fichier" = liste.txt ]; then seq 1 5000 >"$source/Données/$fichier"; else changer_jeu 2; fi
  publier_version "$dossier/srv" 2
  h=$(sha256sum <"$source/Données/$fichier" | cut -d' ' -f1)
  alterer "$dossier/srv/fichiers/${h:0:2}/$h"* || rate "$fichier altéré"
  lancer_jeu
  noter "v2, $fichier altéré"
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "téléchargement en échec" contient "$sortie" "Le téléchargement a échoué."
  verifier "dossier : v1" memes_fichiers "$dossier/v1" "$jeu"
  etat_dossier
}
titre[1a]="logiciel arbitraire : objet gzip altéré"
servi[1a]="v2 signée dont l'objet gzip d'un fichier n'a pas les octets de son hachage (sa taille gardée, bien formé)"
ligne_1a() { objet_altere liste.txt; }
titre[1b]="logiciel arbitraire : objet brut altéré"
servi[1b]="v2 signée dont l'objet brut d'un fichier n'a pas les octets de son hachage (sa taille gardée)"
ligne_1b() { objet_altere texte.txt; }
titre[1c]="logiciel arbitraire : manifeste modifié après signature"
servi[1c]="le manifeste signé de v2, sa version changée en 3 après la signature"
ligne_1c() {
  installer srv 1
  changer_jeu 2
  publier_version "$dossier/srv" 2
  sed -i 's/"version":2,/"version":3,/' "$dossier/srv/manifest.json"
  lancer_jeu
  noter "manifeste changé"
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "non authentique" contient "$sortie" "Mise à jour refusée : fichier de version non authentique."
  verifier "dossier : v1" memes_fichiers "$dossier/v1" "$jeu"
  etat_dossier
}
titre[2]="retour en arrière"
servi[2]="v1 signée après l'installation de v2"
ligne_2() {
  installer srv-ancien 1
  changer_jeu 2
  installer srv 2
  servir srv-ancien
  lancer_jeu
  noter "v1"
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "refusée" contient "$sortie" "Mise à jour refusée."
  verifier "dossier : v2" memes_fichiers "$dossier/v2" "$jeu"
  etat_dossier
}
# What a run on information out of date since EXPIRE shows: the message and
# its date, the installed game started, the folder still v1.
verifier_perime() {
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "informations périmées" contient "$sortie" "Les informations du serveur de mises à jour sont périmées."
  verifier "depuis quand" contient "$sortie" "Périmées depuis le $(date_lisible "$1"). Le jeu installé reste jouable."
  verifier "le jeu installé lancé" attendre_lignes_jeu 1
  verifier "dossier : v1" memes_fichiers "$dossier/v1" "$jeu"
  etat_dossier "" "$(if [ "$(lignes_jeu)" = 1 ]; then echo "jeu lancé"; else echo "jeu pas lancé"; fi)"
}
titre[3]="gel indéfini : manifeste expiré"
servi[3]="v2 signée dont l'expiration est passée (re-signée par openssl)"
ligne_3() {
  installer srv 1
  changer_jeu 2
  publier_version "$dossier/srv" 2
  # Expired three days ago; the publisher refuses a date in the past.
  local expire
  expire=$(($(date +%s) - 3 * 86400))
  changer_expiration "$dossier/srv/manifest.json" "$expire"
  signature_openssl "$dossier/srv/manifest.json" "$cle" | base64 -w0 >"$dossier/srv/manifest.json.sig"
  lancer_jeu -jouer
  noter "v2 expirée"
  verifier_perime "$expire"
}
titre[3b]="gel indéfini : racine expirée"
servi[3b]="racine 2 dont l'expiration est passée (re-signée par openssl) et v2 de sa clé de manifeste"
ligne_3b() {
  installer srv 1
  publier_racine srv 2 "--cle-racine $cles/racine.pub --seuil 1 --cle-manifeste $cles/manifeste.pub" ||
    rate "racine 2 publiée"
  local expire document=$dossier/srv/racines/2.json c
  expire=$(($(date +%s) - 2 * 86400))
  changer_expiration "$document" "$expire"
  for c in essai racine; do
    printf '%s %s\n' "$(sed 's/^KAVRI-CLE-PUBLIQUE-v1://' "$cles/$c.pub")" \
      "$(signature_openssl "$document" "$cles/$c.prive" | od -An -v -tx1 | tr -d ' \n')"
  done >"$document.sig"
  changer_jeu 2
  cle=$cles/manifeste.prive publier_version "$dossier/srv" 2
  lancer_jeu -jouer
  noter "racine 2 expirée, v2"
  verifier_perime "$expire"
}
titre[4a]="données sans fin : manifeste"
servi[4a]="manifest.json de 16 Gio (creux) et la signature de v1"
ligne_4a() {
  installer srv 1
  truncate -s 16G "$dossier/srv/manifest.json"
  lancer_jeu
  noter "manifeste de 16 Gio"
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "le manifeste trop gros, refusé" contient "$sortie" "Mise à jour refusée."
  verifier "le manifeste trop gros" contient "$sortie" "manifest.json trop gros"
  borne_lue "$construction/$ligne/srv/manifest.json"
  verifier "dossier : v1" memes_fichiers "$dossier/v1" "$jeu"
  etat_dossier
}
titre[4c]="données sans fin : racine"
servi[4c]="racines/2.json de 16 Gio (creux)"
ligne_4c() {
  installer srv 1
  mkdir -p "$dossier/srv/racines"
  truncate -s 16G "$dossier/srv/racines/2.json"
  : >"$dossier/srv/racines/2.json.sig"
  chmod -R a+rX "$dossier/srv"
  lancer_jeu
  noter "racine de 16 Gio"
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "la racine trop grosse, refusée" contient "$sortie" "Mise à jour refusée."
  borne_lue "$construction/$ligne/srv/racines/2.json"
  verifier "dossier : v1" memes_fichiers "$dossier/v1" "$jeu"
  etat_dossier
}
titre[4b]="données sans fin : objet"
servi[4b]="v2 dont un objet brut est servi 1 Gio plus long que sa taille"
ligne_4b() {
  installer srv 1
  head -c 3000 /dev/urandom >"$source/Données/brut.dat"
  publier_version "$dossier/srv" 2
  garder_version 2
  local h
  h=$(sha256sum <"$source/Données/brut.dat" | cut -d' ' -f1)
  truncate -s +1G "$dossier/srv/fichiers/${h:0:2}/$h"
  lancer_jeu
  noter "v2"
  borne_lue "$h"
  # The first bytes may be taken for the object, which they are: v2 then;
  # otherwise nothing of it.
  if memes_fichiers "$dossier/v2" "$jeu"; then
    verifier "v2 installée" a_jour 2
  else
    verifier "statut 1" [ "$statut" = 1 ]
    verifier "dossier : v1" memes_fichiers "$dossier/v1" "$jeu"
  fi
  etat_dossier
}
titre[5]="saut en avant, puis reprise"
servi[5]="v1000000 signée par la clé volée ; racine 2 (clé retirée, plancher 3) avant le nouveau manifeste ; v3 et v4 de la nouvelle clé ; v3 de nouveau"
ligne_5() {
  installer srv 1
  changer_jeu 1000000
  installer srv-voleur 1000000
  noter "v1000000 du voleur"
  publier_racine srv 2 "--cle-racine $cles/racine.pub --seuil 1 --cle-manifeste $cles/manifeste.pub --plancher 3" \
    essai racine || rate "racine 2 publiée"
  # Root 2 sent before the new manifest: a run in between takes the root
  # and refuses the thief's manifest; its floor waits for the next one.
  mkdir -p "$dossier/srv-entre"
  cp -a "$dossier/srv/racines" "$dossier/srv-voleur/manifest.json" "$dossier/srv-voleur/manifest.json.sig" "$dossier/srv-entre/"
  servir srv-entre
  lancer_jeu
  noter "racine 2, v1000000"
  verifier "racine 2, v1000000 : non authentique" contient "$sortie" "Mise à jour refusée : fichier de version non authentique."
  verifier "racine 2 gardée" grep -q '"version":2' "$jeu/kavri-racine.json"
  verifier "racine 2, v1000000 : dossier v1000000" memes_fichiers "$dossier/v1000000" "$jeu"
  changer_jeu 3
  cle=$cles/manifeste.prive installer srv 3
  noter "v3"
  changer_jeu 4
  cp -a "$dossier/srv" "$dossier/srv-v3"
  cle=$cles/manifeste.prive installer srv 4
  noter "v4"
  servir srv-v3
  lancer_jeu
  noter "v3 de nouveau"
  verifier "v3 après v4 : refusée" contient "$sortie" "Mise à jour refusée."
  verifier "v3 après v4 : dossier v4" memes_fichiers "$dossier/v4" "$jeu"
  etat_dossier "= v1000000, = v3, puis"
}
titre[6]="mélange de versions"
servi[6]="un seul manifeste signé nomme chaque objet par son hachage, pas d'instantané de plusieurs fichiers de métadonnées"
titre[7]="miroir malveillant"
servi[7]="base coupée ; le miroir sert v2 signée (la base en est à v3) et ses objets altérés ; puis la base de retour"
ligne_7() {
  local miroir="--miroir $url$construction/$ligne/miroir"
  # shellcheck disable=SC2086
  installer srv 1 $miroir
  changer_jeu 2
  # shellcheck disable=SC2086
  publier_version "$dossier/srv" 2 $miroir
  cp -a "$dossier/srv" "$dossier/miroir"
  local h
  for h in $(sha256sum "$source/Données/texte.txt" "$source/Données/brut.dat" | cut -d' ' -f1); do
    alterer "$dossier/miroir/fichiers/${h:0:2}/$h"*
  done
  head -c 3000 /dev/urandom >"$source/Données/brut.dat"
  changer_jeu 3
  # shellcheck disable=SC2086
  publier_version "$dossier/srv" 3 $miroir
  garder_version 3
  ecrire_ini "http://127.0.0.1:$(port_ferme)/"
  lancer_jeu
  noter "base coupée"
  verifier "base coupée : statut 1" [ "$statut" = 1 ]
  verifier "base coupée : dossier v1" memes_fichiers "$dossier/v1" "$jeu"
  servir srv
  lancer_jeu
  noter "base de retour"
  verifier "base de retour : v3" a_jour 3
  verifier "base de retour : dossier v3" memes_fichiers "$dossier/v3" "$jeu"
  etat_dossier "= v1, puis"
}
titre[8]="clé de manifeste volée, remplacée"
servi[8]="racine 2 (nouvelle clé de manifeste seule) et v2 ; puis v3 signée par l'ancienne clé"
ligne_8() {
  installer srv 1
  publier_racine srv 2 "--cle-racine $cles/racine.pub --seuil 1 --cle-manifeste $cles/manifeste.pub" essai racine ||
    rate "racine 2 publiée"
  changer_jeu 2
  cle=$cles/manifeste.prive installer srv 2
  noter "racine 2, v2"
  changer_jeu 3
  publier_version "$dossier/srv-voleur" 3
  servir srv-voleur
  lancer_jeu
  noter "v3 de l'ancienne clé"
  verifier "ancienne clé : statut 1" [ "$statut" = 1 ]
  verifier "ancienne clé : non authentique" contient "$sortie" "Mise à jour refusée : fichier de version non authentique."
  verifier "ancienne clé : dossier v2" memes_fichiers "$dossier/v2" "$jeu"
  etat_dossier
}
titre[9]="clé de racine volée, sous le seuil"
servi[9]="racine 2 (3 clés, seuil 2) et v2 ; puis la chaîne et une racine 3 signée par une seule de ces clés, qui nomme la clé du voleur, et v3 de cette clé"
ligne_9() {
  installer srv 1
  publier_racine srv 2 "--cle-racine $cles/a.pub --cle-racine $cles/b.pub --cle-racine $cles/c.pub --seuil 2 --cle-manifeste $cles/manifeste.pub" \
    essai a b || rate "racine 2 publiée"
  changer_jeu 2
  cle=$cles/manifeste.prive installer srv 2
  noter "racine 2, v2"
  # The thief serves the genuine chain, and his root after it.
  mkdir -p "$dossier/srv-voleur"
  cp -a "$dossier/srv/racines" "$dossier/srv-voleur/"
  publier_racine srv-voleur 3 "--cle-racine $cles/a.pub --seuil 1 --cle-manifeste $cles/voleur.pub" a ||
    rate "racine 3 publiée"
  changer_jeu 3
  cle=$cles/voleur.prive publier_version "$dossier/srv-voleur" 3
  servir srv-voleur
  local avant
  avant=$(empreinte)
  lancer_jeu
  noter "racine 3, v3"
  verifier "racine 3 : statut 1" [ "$statut" = 1 ]
  verifier "racine 3 : refusée" contient "$sortie" "Mise à jour refusée"
  verifier "racine 3 : racine 2 gardée" grep -q '"version":2' "$jeu/kavri-racine.json"
  verifier "racine 3 : aucun fichier touché" intact "$avant"
  etat_dossier "" "$(if intact "$avant"; then echo "aucun fichier touché"; else echo "des fichiers touchés"; fi)"
}
titre[10]="manifeste d'un autre jeu"
servi[10]="v2 signée, \"jeu\": \"autre-jeu\", d'autres fichiers"
ligne_10() {
  installer srv 1
  rm "$source/reste.txt"
  echo "un autre jeu" >"$source/autre.txt"
  publier_version "$dossier/srv" 2 --id-jeu autre-jeu
  local avant
  avant=$(empreinte)
  lancer_jeu
  noter "v2 d'autre-jeu"
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "un autre jeu" contient "$sortie" "Mise à jour refusée : le serveur propose un autre jeu."
  verifier "aucun fichier touché" intact "$avant"
  etat_dossier "" "$(if intact "$avant"; then echo "aucun fichier touché"; else echo "des fichiers touchés"; fi)"
}
titre[10b]="manifeste d'un autre jeu, sans « jeu »"
servi[10b]="v2 signée d'un autre jeu sans « jeu », comme avant les racines (re-signée par openssl)"
ligne_10b() {
  installer srv 1
  rm "$source/reste.txt"
  echo "un autre jeu" >"$source/autre.txt"
  publier_version "$dossier/srv" 2 --id-jeu autre-jeu
  sed -i 's/"jeu":"autre-jeu",//' "$dossier/srv/manifest.json"
  signature_openssl "$dossier/srv/manifest.json" "$cle" | base64 -w0 >"$dossier/srv/manifest.json.sig"
  local avant
  avant=$(empreinte)
  lancer_jeu
  noter "v2 sans jeu"
  verifier "statut 1" [ "$statut" = 1 ]
  verifier "un autre jeu" contient "$sortie" "Mise à jour refusée : le serveur propose un autre jeu."
  verifier "aucun fichier touché" intact "$avant"
  etat_dossier "" "$(if intact "$avant"; then echo "aucun fichier touché"; else echo "des fichiers touchés"; fi)"
}

# An object's content with one byte changed, the object's size kept: a raw
# object altered in place; a gzip one made again from content altered where
# its compressed size stays the same (a well-formed stream of the expected
# length, which only the hash tells from the genuine one).
alterer() {
  python3 - "$1" <<'PY'
import gzip, sys
p = sys.argv[1]
d = bytearray(open(p, "rb").read())
if not p.endswith(".gz"):
    d[len(d) // 2] ^= 0x01
    open(p, "wb").write(d)
    sys.exit(0)
contenu = gzip.decompress(d)
for i in range(len(contenu) // 2, len(contenu)):
    autre = bytearray(contenu)
    autre[i] ^= 0x01
    z = gzip.compress(autre, compresslevel=6, mtime=0)
    if len(z) == len(d):
        open(p, "wb").write(z)
        sys.exit(0)
sys.exit("no altered content of the same compressed size")
PY
}
# The bytes nginx sent for the requests that name PIECE.
octets_servis() {
  awk -v m="$1" 'index($0, m) { s += $2 } END { print s + 0 }' "$travail/nginx/acces.log"
}
requetes_servies() { grep -cF -- "$1" "$travail/nginx/acces.log"; }
# What was sent of the endless file stays far below it (loopback's socket
# buffers aside, the launcher's limit).
borne_lue() {
  local octets
  octets=$(octets_servis "$1")
  echo "   octets envoyés par nginx : $octets, en $(requetes_servies "$1") requête(s)"
  verifier "lu au plus 256 Mio" [ "$octets" -le $((256 << 20)) ]
}
port_ferme() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Runs one row in BUILD: its checks into its log, its verdict beside.
executer_ligne() {
  ligne=$1
  preparer_ligne "$ligne"
  "ligne_$ligne"
  echo "$rates" >"$dossier/rates"
}

taches=${KAVRI_TACHES:-$(($(nproc) + 1))}
lancer_lignes() {  # lancer_lignes CONSTRUCTION LANCEUR JEU_DEMO EXTENSION
  construction=$1 lanceur=$2 programme_jeu=$3 ext=$4
  local n
  for n in "${lignes[@]}"; do
    declare -F "ligne_$n" >/dev/null || continue
    while [ "$(jobs -pr | wc -l)" -ge "$taches" ]; do wait -n; done
    mkdir -p "$travail/$construction/$n"
    (executer_ligne "$n") >"$travail/$construction/$n.log" 2>&1 &
  done
}

debut=$SECONDS
executant=()
constructions=(linux)
lancer_lignes linux "$build_linux/tests/e2e/KavriLauncher-essai" "$build_linux/tests/e2e/kavri-jeu-demo" ""
if [ -n "$build_windows" ]; then
  preparer_wine "$build_windows"
  constructions+=(windows)
  lancer_lignes windows "$build_windows/tests/e2e/KavriLauncher-essai.exe" "$build_windows/tests/e2e/kavri-jeu-demo.exe" .exe
fi
wait

# ---- The checks of each row, then the table.
for construction in "${constructions[@]}"; do
  for n in "${lignes[@]}"; do
    [ -f "$travail/$construction/$n.log" ] || continue
    echo "== $construction, ligne $n : ${titre[$n]}"
    cat "$travail/$construction/$n.log"
  done
done
echo
echo "Menaces, ligne par ligne ($((SECONDS - debut)) s) :"
for n in "${lignes[@]}"; do
  echo
  if ! declare -F "ligne_$n" >/dev/null; then
    echo "$n. ${titre[$n]} : sans objet"
    echo "   ${servi[$n]}"
    continue
  fi
  verdicts=() lu=()
  for construction in "${constructions[@]}"; do
    d=$travail/$construction/$n
    if [ "$(cat "$d/rates" 2>/dev/null)" = 0 ]; then
      verdicts+=("$construction : réussie") reussis=$((reussis + 1))
    else
      verdicts+=("$construction : ÉCHEC") rates=$((rates + 1))
    fi
    lu+=("$(cat "$d/fait" 2>/dev/null)"$'\n'"$(cat "$d/etat" 2>/dev/null)")
  done
  (IFS=,; echo "$n. ${titre[$n]} —${verdicts[*]/#/ }")
  echo "   servi    : ${servi[$n]}"
  # What the launchers did: once when every build did the same.
  pareils=true
  for x in "${lu[@]}"; do [ "$x" = "${lu[0]}" ] || pareils=false; done
  for i in "${!constructions[@]}"; do
    qui=" (${constructions[$i]})"
    if $pareils; then
      [ "$i" = 0 ] || break
      qui=""
    fi
    echo "   launcher$qui : ${lu[$i]%%$'\n'*}"
    echo "   dossier$qui  : ${lu[$i]#*$'\n'}"
  done
done
echo
echo "lignes : $reussis réussies, $rates en échec"
[ "$rates" = 0 ]
