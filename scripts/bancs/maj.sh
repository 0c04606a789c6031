#!/usr/bin/env bash
# Benchmarks of the update engine against the tools that do the same work
# fastest here, measured side by side in one run, against a real nginx on
# loopback (started on a free port, stopped at the end):
#   a. warm start: verification of 100,000 small files that the state vouches
#      for, against find -printf and a plain stat() loop over the same files;
#   b. full check: verification that hashes 2 GiB in 20,000 files, against
#      openssl dgst -sha256 over the same files (xargs batches);
#   c. cold install of that game with 8 workers, against curl --parallel
#      --parallel-max 8 fetching the same objects from the same server;
#   d. peak memory of c, above the memory in use once the manifest and the
#      state are read;
#   e. where the processor time of c goes (receive, hash, inflate, write,
#      rename, state...), from one more run profiled with perf
#      (bench/repartition.py), not timed.
# Every measured command runs once to warm up first: the files and objects
# are in the page cache. Each figure is the best of two or three runs,
# alternated with its peer's. Scratch data goes to a folder under
# KAVRI_BENCH_DOSSIER (default: TMPDIR or /tmp; /dev/shm keeps the disk out
# of the cold install), removed at the end.
#
#   scripts/bancs/maj.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_PETITS (default 100000), KAVRI_BENCH_GROS (files,
# default 20000), KAVRI_BENCH_OCTETS (default 2147483648), KAVRI_PUBLIER,
# KAVRI_BENCH_ETAPES (the steps to run among a, b and c, default "a b c"; d
# and e come with c, b needs c).
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
pilote=$build/tests/kavri-maj-pilote
boucle=$build/bench/kavri-bench-stat
publier=${KAVRI_PUBLIER:-$build/outils/kavri-publier}
n_petits=${KAVRI_BENCH_PETITS:-100000}
n_gros=${KAVRI_BENCH_GROS:-20000}
octets=${KAVRI_BENCH_OCTETS:-2147483648}
aide="python3 $racine/scripts/bancs/jeu.py"
etapes=" ${KAVRI_BENCH_ETAPES:-a b c} "
etape() { [[ $etapes == *" $1 "* ]]; }

bash "$racine/scripts/outils/installer-dependances.sh"
. "$racine/scripts/bibliotheque/bancs-commun.sh"
exiger_construits bench-maj "$pilote" "$boucle" "$publier"
preparer_travail bench-maj "${KAVRI_BENCH_DOSSIER:-${TMPDIR:-/tmp}}" $((octets / 1024 * 4 + 2 * 1024 * 1024))

echo "== préparation (dans $travail)"
cle=$("$publier" cles --prive "$travail/cle.prive" 2>/dev/null)
if etape a; then
  $aide petits "$travail/petits" "$n_petits"
  "$publier" publier --jeu "$travail/petits" --sortie "$travail/srv/petits" --version 1 --cle "$travail/cle.prive" \
    --exe d000/f000000.bin >/dev/null 2>&1
fi
if etape c; then
  $aide gros "$travail/source" "$octets" "$n_gros"
  "$publier" publier --jeu "$travail/source" --sortie "$travail/srv/gros" --version 1 --cle "$travail/cle.prive" \
    --exe d000/f000000.bin >/dev/null 2>&1
  rm -rf "$travail/source"
fi
mkdir -p "$travail/srv"
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/srv" "$travail/nginx")
etape c && echo "objets compressés : $(find "$travail/srv/gros/fichiers" -name '*.gz' | wc -l) sur $(find "$travail/srv/gros/fichiers" -type f | wc -l)"

if etape a; then
echo "== a. démarrage à chaud, $n_petits fichiers que l'état garantit"
# The published folder is the game: a first run hashes every file and saves the state.
"$pilote" "${url}petits/" "$travail/petits" "$cle" >/dev/null
$aide chemins "$travail/srv/petits/manifest.json" "$travail/petits" >"$travail/liste"
# Warm-up, then the best of three runs of each.
"$pilote" "${url}petits/" "$travail/petits" "$cle" --verifier-seulement >/dev/null
find "$travail/petits" -type f -printf '%s %T@\n' >/dev/null
"$boucle" "$travail/liste" >/dev/null
t_pilote=999999999 t_verif=999999999 t_find=999999999 t_boucle=999999999
for _ in 1 2 3; do
  debut=$(date +%s%N)
  "$pilote" "${url}petits/" "$travail/petits" "$cle" --verifier-seulement >"$travail/a.txt"
  t_pilote=$(min "$t_pilote" $((($(date +%s%N) - debut) / 1000000)))
  grep -q ", 0 à télécharger" "$travail/a.txt" || { cat "$travail/a.txt"; exit 1; }
  t_verif=$(min "$t_verif" "$(champ vérification "$travail/a.txt")")
  t_find=$(min "$t_find" "$(duree find "$travail/petits" -type f -printf '%s %T@\n')")
  t_boucle=$(min "$t_boucle" "$("$boucle" "$travail/liste" | grep -o 'boucle [0-9.]*' | awk '{print $2}')")
done
fi

if etape c; then
echo "== c. installation à froid, $octets octets en $n_gros fichiers, 8 transferts"
$aide curl "$travail/srv/gros/manifest.json" "${url}gros/" "$travail/curl" >"$travail/curl.conf"
curl_une() {
  rm -rf "$travail/curl" && mkdir -p "$travail/curl" && sync
  duree curl --parallel --parallel-max 8 --fail --silent --show-error -K "$travail/curl.conf" 2>>"$travail/curl.log"
}
pilote_une() {
  rm -rf "$travail/jeu" && sync
  local debut
  debut=$(date +%s%N)
  /usr/bin/time -v -o "$travail/time.txt" "$pilote" "${url}gros/" "$travail/jeu" "$cle" --paralle 8 >"$travail/c.txt"
  echo $((($(date +%s%N) - debut) / 1000000))
}
# Warm-up, then the best of three runs each, alternated: the machine's other
# load and the disk's write-back weigh on single runs.
curl_une >/dev/null
t_curl=999999999
t_inst=999999999
for _ in 1 2 3; do
  t_inst=$(min "$t_inst" "$(pilote_une)")
  t_curl=$(min "$t_curl" "$(curl_une)")
done
[ "$(find "$travail/curl" -type f | wc -l)" = "$(grep -c '^url' "$travail/curl.conf")" ] || { echo "curl incomplet" >&2; exit 1; }
rm -rf "$travail/curl"
grep -q "^à jour : " "$travail/c.txt" || { cat "$travail/c.txt"; exit 1; }
rss_max=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$travail/time.txt")
rss_base=$(grep -o "mémoire après l'état [0-9]* Kio" "$travail/c.txt" | awk '{print $4}')
echo "== e. répartition du temps processeur de c (une exécution de plus, profilée)"
sync
repartition=$(python3 "$racine/bench/repartition.py" "$pilote" "${url}gros/" "$travail/profil" "$cle" --paralle 8)
rm -rf "$travail/profil"
fi

if etape b; then
echo "== b. vérification complète des $octets octets"
openssl_tout() { find "$travail/jeu" -type f ! -name kavri-etat.json -print0 | xargs -0 openssl dgst -sha256; }
"$pilote" "${url}gros/" "$travail/jeu" "$cle" --complet --verifier-seulement >/dev/null
openssl_tout >/dev/null
t_complet=999999999 t_openssl=999999999
for _ in 1 2; do
  "$pilote" "${url}gros/" "$travail/jeu" "$cle" --complet --verifier-seulement >"$travail/b.txt"
  grep -q ", 0 à télécharger" "$travail/b.txt" || { cat "$travail/b.txt"; exit 1; }
  t_complet=$(min "$t_complet" "$(champ vérification "$travail/b.txt")")
  t_openssl=$(min "$t_openssl" "$(duree openssl_tout)")
done
fi

# b'. The full check, which hashes up to 8 files at once, against openssl on
# 8 processes (batches of 64 files), then both on one core.
if etape b; then
echo "== b'. vérification complète : 8 openssl en parallèle, puis un seul cœur"
openssl_p8() { find "$travail/jeu" -type f ! -name kavri-etat.json -print0 | xargs -0 -P 8 -n 64 openssl dgst -sha256; }
openssl_p8 >/dev/null
t_p8=999999999 t_complet1=999999999 t_openssl1=999999999
for _ in 1 2; do
  t_p8=$(min "$t_p8" "$(duree openssl_p8)")
  taskset -c 0 "$pilote" "${url}gros/" "$travail/jeu" "$cle" --complet --verifier-seulement >"$travail/b1.txt"
  t_complet1=$(min "$t_complet1" "$(champ vérification "$travail/b1.txt")")
  t_openssl1=$(min "$t_openssl1" "$(duree taskset -c 0 bash -c "$(declare -f openssl_tout); travail='$travail'; openssl_tout")")
done
echo "   Verifier $t_complet ms ; xargs -P 8 openssl $t_p8 ms : débit Verifier / openssl -P 8 : $(ratio "$t_p8" "$t_complet") (objectif >= 1.0)"
echo "   un cœur : Verifier $t_complet1 ms ; openssl $t_openssl1 ms : débit Verifier / openssl : $(ratio "$t_openssl1" "$t_complet1")"
fi

mio() { awk -v o="$1" -v ms="$2" 'BEGIN { printf "%.0f Mo/s", o / 1e6 / (ms / 1000) }'; }
echo
echo "== résultats (fichiers et objets dans le cache de pages ; charge : $(uptime | sed 's/.*load average: //'))"
if etape a; then
echo "a. démarrage à chaud, $n_petits fichiers (meilleure de 3) :"
echo "   Verifier $t_verif ms ; boucle stat() $t_boucle ms ; find -printf $t_find ms ; pilote entier $t_pilote ms"
echo "   rapport Verifier / boucle stat() : $(ratio "$t_verif" "$t_boucle") (objectif <= 1.5) ; / find : $(ratio "$t_verif" "$t_find")"
fi
if etape b; then
echo "b. vérification complète, $octets octets en $n_gros fichiers (meilleure de 2) :"
echo "   Verifier $t_complet ms ($(mio "$octets" "$t_complet")) ; openssl dgst -sha256 $t_openssl ms ($(mio "$octets" "$t_openssl"))"
echo "   débit Verifier / openssl : $(ratio "$t_openssl" "$t_complet") (objectif >= 0.9)"
fi
if etape c; then
echo "c. installation à froid, 8 transferts (meilleure de 3) :"
echo "   pilote $t_inst ms ; curl --parallel $t_curl ms"
echo "   rapport pilote / curl : $(ratio "$t_inst" "$t_curl") (objectif <= 1.0)"
echo "d. mémoire de c : maximum $rss_max Kio ; après manifeste et état $rss_base Kio"
echo "   au-dessus : $(((rss_max - rss_base) / 1024)) Mio (objectif <= 64)"
echo "e. où va le temps processeur de c :"
echo "$repartition"
fi
