#!/usr/bin/env bash
# Pre-load end to end against nginx and its access log: release 1
# installed; release 2 published with `publier --precharger` (a third of the
# game changed, a chunked file among the changes); the launcher run with
# -jouer pre-loads it beside the game, the game closed early once it has
# started (the pre-load stops), then again to its end (it resumes); a
# folder that pre-loads it at once gives the bytes of an uncut pre-load;
# then `deployer --part 100`, and the launch-day update transfers no object
# byte (counted from nginx's log) and leaves the folder equal to release 2.
# A launcher of an earlier commit (scripts/bibliotheque/lanceur-ancien.sh)
# stays on release 1 until the promotion, then takes it. Both builds (the
# Windows one under Wine), each on a tree of its own.
#   scripts/tests/prechargement.sh BUILD_LINUX [BUILD_WINDOWS]
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:?Linux build folder}")
build_windows=${2:+$(realpath "$2")}
publier=$build_linux/outils/kavri-publier
commit_ancien=383195b

# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"
# shellcheck source=scripts/bibliotheque/lanceur-texte.sh
source "$racine/scripts/bibliotheque/lanceur-texte.sh"
# shellcheck source=scripts/bibliotheque/lanceur-ancien.sh
source "$racine/scripts/bibliotheque/lanceur-ancien.sh"

lanceur_ancien=$(lanceur_ancien "$commit_ancien") || exit 1

travail=$(mktemp -d /tmp/kavri-prechargement.XXXXXX)
chmod 755 "$travail"  # nginx's workers read the published trees
trap 'bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx"; rm -rf "$travail"' EXIT
# deployer reads only a key that its owner alone may read.
cle=$travail/cle
install -m 600 "$racine/tests/e2e/cle-essai.prive" "$cle"
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --journal "$travail" "$travail/nginx")
journal_nginx=$travail/nginx/acces.log

# N bytes that are the same at every run (seeded, random: gzip keeps them).
donnees_fixes() {  # donnees_fixes FICHIER N GRAINE
  python3 -c 'import random, sys
open(sys.argv[1], "wb").write(random.Random(int(sys.argv[3])).randbytes(int(sys.argv[2])))' "$@"
}
# kavri-publier, its messages shown only when it fails.
publieur() {
  "$publier" "$@" >"$travail/publier.log" 2>&1 || { cat "$travail/publier.log" >&2; return 1; }
  chmod -R a+rX "$srv"
}
# The game folder's installed version.
version_installee() {  # version_installee DOSSIER
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1] + "/kavri-etat.json")).get("version"))' "$1"
}
# A mark in nginx's log: its line count (nginx writes a line as each
# response ends).
marque() { wc -l <"$journal_nginx"; }
# The object requests and their bytes since a mark: "REQUESTS BYTES".
objets_depuis() {  # objets_depuis MARQUE
  tail -n +"$(($1 + 1))" "$journal_nginx" |
    awk -v p="/$nom_srv/fichiers/" 'index($0, p) { n++; o += $2 } END { printf "%d %d\n", n, o }'
}
# Bytes of the objects received whole in kavri-temp.
octets_recus() { find "$1/kavri-temp" -type f -name '*.part' -printf '%s\n' 2>/dev/null | awk '{ o += $1 } END { print o + 0 }'; }
# The bytes the last pre-load of a folder received, from its log.
octets_prechargement() {  # octets_prechargement DOSSIER
  sed -n 's/^.*fin du préchargement en .* s, \([0-9]*\) octets reçus.*$/\1/p' "$1/kavri-launcher.log" | tail -1
}
# Waits, 30 s at most, until `$@` succeeds.
attendre() {
  local fin=$((SECONDS + 30))
  until "$@"; do
    [ "$SECONDS" -lt "$fin" ] || return 1
    sleep 0.05
  done
}
a_recu() { [ "$(octets_recus "$1")" -ge $((256 << 10)) ]; }
processus_fini() { ! kill -0 "$1" 2>/dev/null; }
# The folder on release V with the game files of REFERENCE (the game's
# "fin" aside).
sur_version() {  # sur_version DOSSIER V REFERENCE
  [ "$(version_installee "$1")" = "$2" ] &&
    diff <(contenu "$1" | grep -v ' \./fin$') <(contenu "$3" | grep -v ' \./fin$') >/dev/null
}
journal_contient() { grep -qF -- "$2" "$1/kavri-launcher.log"; }
# The game (tests/outils/attente.cpp) runs until "fin" is in its folder.
finir_jeu() {  # finir_jeu DOSSIER
  : >"$1/fin"
}
# The launcher with -jouer: it may stay until the pre-load ends, and the game
# it starts runs on; its output in $sortie (read from a file: the game holds
# no pipe of this shell), its status in $statut.
jouer() {  # jouer DOSSIER
  timeout 120 "${executant[@]}" "$lanceur" -console -jouer -dossier "$(argument_dossier "$1")" >"$travail/sortie.txt" 2>&1
  statut=$?
  sortie=$(cat "$travail/sortie.txt")
}
nouveau_dossier() {  # nouveau_dossier DOSSIER [INI...]
  mkdir -p "$1"
  printf 'fr\r\n' >"$1/Langue.txt"
  { printf 'url=%s%s\r\n' "$url" "$nom_srv"; shift; for l in "$@"; do printf '%s\r\n' "$l"; done; } >"$1/kavri-launcher.ini"
}

scenario() {  # scenario NAME LAUNCHER GAME_PROGRAM EXT
  local nom=$1 programme_jeu=$3 ext=$4
  lanceur=$2
  echo "== $nom"
  nom_srv=srv-$nom
  srv=$travail/$nom_srv
  source=$travail/source-$nom
  exe_jeu=bin/jeu$ext
  mkdir -p "$source/bin" "$source/Data"
  cp "$programme_jeu" "$source/$exe_jeu"
  # Six small files and one chunked file (8 MiB); release 2 changes two of
  # the small ones and 1 MiB inside the large one.
  for i in 1 2 3 4 5 6; do donnees_fixes "$source/Data/petit-$i.dat" $((256 << 10)) "$i"; done
  donnees_fixes "$source/Data/gros.dat" $((8 << 20)) 10
  verifier "$nom : publication de la version 1" \
    publieur publier --jeu "$source" --sortie "$srv" --version 1 --cle "$cle" --exe "$exe_jeu" --argument fin
  cp -a "$source" "$travail/v1-$nom"

  local jeu=$travail/jeu-$nom temoin=$travail/temoin-$nom ancien=$travail/ancien-$nom
  nouveau_dossier "$jeu" "debit-jeu=200K"
  lancer -console -dossier "$(argument_dossier "$jeu")"
  verifier "$nom : version 1 installée" [ "$statut.$(version_installee "$jeu")" = "0.1" ]
  cp -a "$jeu" "$temoin"
  nouveau_dossier "$temoin"
  if [ "$nom" = linux ]; then
    nouveau_dossier "$ancien"
    timeout 60 "$lanceur_ancien" -console -dossier "$ancien" >/dev/null 2>&1
    verifier "$nom : le launcher ancien installe la version 1" [ "$(version_installee "$ancien")" = 1 ]
  fi

  donnees_fixes "$source/Data/petit-1.dat" $((256 << 10)) 21
  donnees_fixes "$source/Data/petit-2.dat" $((256 << 10)) 22
  donnees_fixes "$travail/retouche" $((1 << 20)) 23
  dd if="$travail/retouche" of="$source/Data/gros.dat" bs=1M seek=3 conv=notrunc status=none
  verifier "$nom : publier --precharger de la version 2" \
    publieur publier --jeu "$source" --sortie "$srv" --version 2 --cle "$cle" --exe "$exe_jeu" --argument fin \
    --precharger

  # Cut: the game closes while the pre-load runs (at 200 KiB/s), once
  # some of it is in kavri-temp; the launcher stops and closes.
  local m1 m2 coupe reprise entier pid
  timeout 60 "${executant[@]}" "$lanceur" -console -jouer -dossier "$(argument_dossier "$jeu")" >"$travail/sortie.txt" 2>&1 &
  pid=$!
  verifier "$nom : le préchargement commence pendant le jeu" attendre a_recu "$jeu"
  finir_jeu "$jeu"
  verifier "$nom : le launcher se ferme avec le jeu" attendre processus_fini "$pid"
  wait "$pid"
  verifier "$nom : préchargement arrêté par la fin du jeu" \
    journal_contient "$jeu" "le jeu s'est fermé : le préchargement s'arrête"
  verifier "$nom : toujours la version 1, intacte" sur_version "$jeu" 1 "$travail/v1-$nom"
  m1=$(marque)
  # nginx logs as sent what the socket took, also what the cut launcher
  # never read: the launcher's own count tells what it received.
  coupe=$(octets_prechargement "$jeu")

  # Resumed at the next game start, at full speed, to its end; the game
  # runs on until told to end.
  rm -f "$jeu/fin"
  nouveau_dossier "$jeu"
  jouer "$jeu"
  verifier "$nom : préchargement repris et terminé" \
    bash -c '[ "$1" = 0 ] && grep -q "fin du préchargement .* : terminé" "$2/kavri-launcher.log"' _ "$statut" "$jeu"
  verifier "$nom : « Préchargement de la prochaine version… » affiché" contient "$sortie" "Préchargement de la prochaine version"
  finir_jeu "$jeu"
  m2=$(marque)
  reprise=$(objets_depuis "$m1")
  # The same pre-load uncut, in a copy of the folder on release 1.
  jouer "$temoin"
  finir_jeu "$temoin"
  entier=$(objets_depuis "$m2")
  echo "   préchargement : coupé après $coupe octets reçus ; objets (requêtes octets) repris $reprise, sans coupure $entier"
  verifier "$nom : la reprise ne télécharge pas de nouveau ce que la coupure a reçu" \
    python3 -c 'import sys
c, r, e = int(sys.argv[1]), int(sys.argv[2].split()[1]), int(sys.argv[3].split()[1])
# At most a chunk or 256 KiB lost per file in flight (3 changed files), headers aside.
sys.exit(0 if 0 < c < e and r < e and r + c <= e + 3 * 262144 + 65536 else 1)' "$coupe" "$reprise" "$entier"
  verifier "$nom : le préchargement n'a touché à aucun fichier du jeu" sur_version "$jeu" 1 "$travail/v1-$nom"
  if [ "$nom" = linux ]; then
    timeout 60 "$lanceur_ancien" -console -dossier "$ancien" >/dev/null 2>&1
    verifier "$nom : le launcher ancien reste sur la version 1, sans préchargement" \
      bash -c '[ "$1" = 1 ] && [ ! -s "$2/kavri-temp/prechargement" ]' _ "$(version_installee "$ancien")" "$ancien"
  fi

  # Launch day.
  verifier "$nom : deployer --part 100" publieur deployer --sortie "$srv" --cle "$cle" --part 100
  local m3 lancement
  for d in "$jeu" "$temoin"; do
    m3=$(marque)
    lancer -console -dossier "$(argument_dossier "$d")"
    lancement=$(objets_depuis "$m3")
    echo "   jour du lancement, $(basename "$d") : objets (requêtes octets) $lancement"
    verifier "$nom : jour du lancement, $(basename "$d") : aucun octet d'objet" [ "$statut.$lancement" = "0.0 0" ]
    verifier "$nom : jour du lancement, $(basename "$d") : la version 2, identique à sa source" \
      sur_version "$d" 2 "$source"
  done
  if [ "$nom" = linux ]; then
    timeout 60 "$lanceur_ancien" -console -dossier "$ancien" >/dev/null 2>&1
    verifier "$nom : le launcher ancien prend la version 2 promue" sur_version "$ancien" 2 "$source"
  fi
}

debut=$SECONDS
executant=()
scenario linux "$build_linux/tests/e2e/KavriLauncher-essai" "$build_linux/tests/kavri-attente" ""
if [ -n "$build_windows" ]; then
  preparer_wine "$build_windows"
  scenario windows "$build_windows/tests/e2e/KavriLauncher-essai.exe" "$build_windows/tests/kavri-attente.exe" .exe
else
  echo "  (launcher Windows sauté : pas de BUILD_WINDOWS)"
fi
echo "  $((SECONDS - debut)) s"
bilan
