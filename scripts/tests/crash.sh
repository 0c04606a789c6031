#!/usr/bin/env bash
# Crash test of the update engine: a game installed at version 1 is updated
# to version 2 from a real nginx on loopback, and the update is killed
# (SIGKILL) at a random moment, again and again. After every kill the game
# folder must hold, for every file outside "kavri-temp", either nothing, a
# complete old content or exactly the new one; "kavri-etat.json", when
# present, must decode and never vouch for a content that is not on disk.
# Now and then, after a kill during the apply, version 2 is given up for a
# version 3 (version 1's files again): that run must leave exactly its own
# files, none of those the killed run placed. A last, uninterrupted run must
# then leave the folder identical to the manifest.
#
#   scripts/tests/crash.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_CRASH_TOURS (kills that must land, default 50), KAVRI_CRASH_GRAINE
# (seed of the game's contents and of the kill delays), KAVRI_CRASH_DEBIT
# (nginx rate per response, default 128k), KAVRI_PUBLIER (the publishing tool).
# Exit status 0 on success, 1 on a fault, 77 when a tool is missing.
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
pilote=$build/tests/kavri-maj-pilote
publier=${KAVRI_PUBLIER:-$build/outils/kavri-publier}
tours=${KAVRI_CRASH_TOURS:-50}
graine=${KAVRI_CRASH_GRAINE:-$(date +%s)}
debit=${KAVRI_CRASH_DEBIT:-128k}
outils="python3 $racine/scripts/tests/crash-jeu.py"

for x in "$pilote" "$publier"; do
  [ -x "$x" ] || { echo "test-crash : $x absent, test sauté"; exit 77; }
done
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "test-crash : nginx absent, test sauté"; exit 77; }

travail=$(mktemp -d)
chmod 755 "$travail"  # nginx workers may run as another user
arreter() {
  bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx1" || true
  bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx2" || true
  bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx3" || true
  rm -rf "$travail"
}
trap arreter EXIT
echo "test-crash : graine $graine, $tours interruptions, débit $debit par réponse"

# Two versions of the game, published into two server trees.
$outils generer "$travail/v1" "$travail/v2" "$graine"
cle=$("$publier" cles --prive "$travail/cle.prive" 2>/dev/null)
for v in 1 2 3; do
  jeu_v=$travail/v$v
  [ "$v" = 3 ] && jeu_v=$travail/v1
  "$publier" publier --jeu "$jeu_v" --sortie "$travail/srv$v" --version "$v" --cle "$travail/cle.prive" \
    --exe Jeu.exe >/dev/null 2>"$travail/publier$v.log" || { cat "$travail/publier$v.log"; exit 1; }
done
url1=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/srv1" "$travail/nginx1")
url2=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --debit "$debit" "$travail/srv2" "$travail/nginx2")
url3=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/srv3" "$travail/nginx3")
jeu=$travail/jeu

echec() {
  echo "test-crash : ÉCHEC $*"
  echo "--- sortie du pilote"; cat "$travail/sortie" 2>/dev/null || true
  echo "--- erreurs du pilote"; cat "$travail/erreurs" 2>/dev/null || true
  exit 1
}

# Version 1 installed without interruption, kept aside to start over from.
"$pilote" "$url1" "$jeu" "$cle" >"$travail/sortie" 2>"$travail/erreurs" || echec "installation de la version 1"
$outils final "$jeu" "$travail/srv1/manifest.json" >"$travail/fautes" || { cat "$travail/fautes"; echec "version 1"; }
cp -a "$jeu" "$travail/jeu-v1"
repartir() { rm -rf "$jeu" && cp -a "$travail/jeu-v1" "$jeu"; }

# How long one whole update to version 2 takes: the kills fall within it.
debut=$(date +%s%N)
"$pilote" "$url2" "$jeu" "$cle" >"$travail/sortie" 2>"$travail/erreurs" || echec "mise à jour d'essai"
duree_ms=$((($(date +%s%N) - debut) / 1000000))
echo "test-crash : une mise à jour complète prend $duree_ms ms"
repartir

RANDOM=$((graine % 32768))
pendant=0
avant=0
finies=0
abandons=0
tour=0
while [ $((pendant + avant)) -lt "$tours" ]; do
  tour=$((tour + 1))
  [ "$tour" -le $((3 * tours)) ] || echec "trop de mises à jour finies avant l'interruption"
  # A delay from 20 ms to 80 % of a whole run (interrupted runs leave less to do).
  attente_ms=$((20 + (RANDOM * 32768 + RANDOM) % (duree_ms > 25 ? duree_ms * 4 / 5 : 1)))
  "$pilote" "$url2" "$jeu" "$cle" >"$travail/sortie" 2>"$travail/erreurs" &
  pid=$!
  sleep "$(printf '%d.%03d' $((attente_ms / 1000)) $((attente_ms % 1000)))"
  if kill -KILL "$pid" 2>/dev/null; then
    tue=1
  else
    tue=0
  fi
  statut=0
  abandon=0
  wait "$pid" 2>/dev/null || statut=$?
  if [ "$tue" = 1 ] && [ "$statut" = 137 ]; then
    if grep -q '^application :' "$travail/sortie"; then
      pendant=$((pendant + 1))
      # Every fifth kill during the apply: version 2 is given up.
      abandon=$((pendant % 5 == 0))
    else
      avant=$((avant + 1))
    fi
  else
    [ "$statut" = 0 ] || echec "tour $tour : le pilote a échoué sans être interrompu (statut $statut)"
    finies=$((finies + 1))
  fi
  if ! $outils controler "$jeu" "$travail/srv1/manifest.json" "$travail/srv2/manifest.json" >"$travail/fautes"; then
    cat "$travail/fautes"
    echec "tour $tour (interruption après $attente_ms ms)"
  fi
  # Version 2 given up: version 3 does not list the files that only version 2 has.
  if [ "$abandon" = 1 ]; then
    abandons=$((abandons + 1))
    "$pilote" "$url3" "$jeu" "$cle" >"$travail/sortie" 2>"$travail/erreurs" || echec "tour $tour : version 3"
    if ! $outils final "$jeu" "$travail/srv3/manifest.json" >"$travail/fautes"; then
      cat "$travail/fautes"
      echec "tour $tour : version 3 après une interruption après $attente_ms ms"
    fi
    repartir
    continue
  fi
  # A finished update leaves nothing to interrupt: start over from version 1.
  # After a kill, half the time too, so that most runs have work left (the
  # other half resume what the killed run left behind).
  if [ "$statut" = 0 ] || [ $((RANDOM % 2)) = 0 ]; then repartir; fi
done
echo "test-crash : $pendant interruptions pendant l'application, $avant avant, $finies mises à jour finies avant l'interruption, $abandons abandons pour la version 3"

# The last, uninterrupted run brings the folder exactly to version 2.
"$pilote" "$url2" "$jeu" "$cle" >"$travail/sortie" 2>"$travail/erreurs" || echec "dernière mise à jour"
$outils final "$jeu" "$travail/srv2/manifest.json" >"$travail/fautes" || { cat "$travail/fautes"; echec "état final"; }
"$pilote" "$url2" "$jeu" "$cle" --complet --verifier-seulement >"$travail/sortie" 2>"$travail/erreurs" ||
  echec "vérification complète"
grep -q ', 0 à télécharger (0 octets), 0 à supprimer' "$travail/sortie" || echec "la vérification complète trouve encore du travail"
# Most kills must have fallen during the apply, or the test proved little.
[ $((pendant * 2)) -ge "$tours" ] || echec "trop peu d'interruptions pendant l'application ($pendant sur $tours)"
echo "test-crash : réussi en $SECONDS s"
