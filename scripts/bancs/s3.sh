#!/usr/bin/env bash
# Benchmark of an install served by object storage behind a CDN: a cold
# install of 2 GiB in 20,000 files through Varnish (the repository's
# configuration) from Ceph's S3 gateway, both started here on loopback,
# against curl --parallel --parallel-max 8 fetching the same objects through
# the same Varnish, the cache warm for both. Best of three runs each,
# alternated. Not a test: it prints the figures and their ratio.
#   scripts/bancs/s3.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_GROS (files, default 20000), KAVRI_BENCH_OCTETS
# (default 2147483648), KAVRI_BENCH_DOSSIER (scratch folder's parent,
# default TMPDIR or /tmp).
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
pilote=$build/tests/kavri-maj-pilote
publier=$build/outils/kavri-publier
n_gros=${KAVRI_BENCH_GROS:-20000}
octets=${KAVRI_BENCH_OCTETS:-2147483648}
aide="python3 $racine/scripts/bancs/jeu.py"

bash "$racine/scripts/outils/installer-dependances.sh"
for x in "$pilote" "$publier"; do
  [ -x "$x" ] || { echo "bench-s3 : $x absent (construire d'abord : cmake --build build/linux)" >&2; exit 1; }
done
travail=$(mktemp -d "${KAVRI_BENCH_DOSSIER:-${TMPDIR:-/tmp}}/bench-s3.XXXXXX")
finir() {
  bash "$racine/scripts/serveurs/demarrer-varnish.sh" --arreter "$travail/varnish" || true
  bash "$racine/scripts/serveurs/demarrer-ceph.sh" --arreter "$travail/ceph" || true
  rm -rf "$travail"
}
trap finir EXIT

. "$racine/scripts/bibliotheque/bancs-commun.sh"

echo "== moteurs et publication (dans $travail)"
# The OSD keeps the objects in memory: room for them and the gateway's own.
origine=$(KAVRI_CEPH_MEMOIRE=$((octets * 2 + 1073741824)) bash "$racine/scripts/serveurs/demarrer-ceph.sh" "$travail/ceph")
cdn=$(KAVRI_VARNISH_MEMOIRE=$((octets / 1048576 * 3 / 2 + 256))m bash "$racine/scripts/serveurs/demarrer-varnish.sh" "$travail/varnish" "${origine##*:}")
bash "$racine/scripts/serveurs/creer-seau.sh" "$travail/ceph" "$origine" kavri
cle=$("$publier" cles --prive "$travail/cle.prive" 2>/dev/null)
$aide gros "$travail/source" "$octets" "$n_gros"
debut=$(date +%s%N)
"$publier" publier --jeu "$travail/source" --sortie "$travail/sortie" --version 1 --cle "$travail/cle.prive" \
  --exe d000/f000000.bin --s3-point "$origine" --s3-seau kavri --s3-prefixe jeu \
  --identifiants "$travail/ceph/identifiants" --taches 16 >/dev/null 2>&1
t_pub=$((($(date +%s%N) - debut) / 1000000))
rm -rf "$travail/source"
url=$cdn/kavri/jeu/

$aide curl "$travail/sortie/manifest.json" "$url" "$travail/curl" >"$travail/curl.conf"
curl_une() {
  rm -rf "$travail/curl" && mkdir -p "$travail/curl"
  duree curl --parallel --parallel-max 8 --fail --silent --show-error -K "$travail/curl.conf" 2>>"$travail/curl.log"
}
pilote_une() {
  rm -rf "$travail/jeu"
  local debut
  debut=$(date +%s%N)
  "$pilote" "$url" "$travail/jeu" "$cle" --paralle 8 >"$travail/c.txt"
  echo $((($(date +%s%N) - debut) / 1000000))
}
echo "== cache chaud (une passe de curl), puis les meilleures de 3, alternées"
curl_une >/dev/null
manques=$(varnishstat -n "$travail/varnish/varnish" -1 -f MAIN.cache_miss | awk '{print $2}')
t_curl=999999999 t_inst=999999999
for _ in 1 2 3; do
  t_inst=$(min "$t_inst" "$(pilote_une)")
  t_curl=$(min "$t_curl" "$(curl_une)")
done
[ "$(find "$travail/curl" -type f | wc -l)" = "$(grep -c '^url' "$travail/curl.conf")" ] || { echo "curl incomplet" >&2; exit 1; }
grep -q "^à jour : " "$travail/c.txt" || { cat "$travail/c.txt"; exit 1; }
manques_apres=$(varnishstat -n "$travail/varnish/varnish" -1 -f MAIN.cache_miss | awk '{print $2}')

echo
echo "== résultats ($octets octets en $n_gros fichiers ; charge : $(uptime | sed 's/.*load average: //'))"
echo "publication vers le seau : $t_pub ms"
echo "installation à froid par Varnish, cache chaud : pilote $t_inst ms ; curl --parallel $t_curl ms"
echo "   rapport pilote / curl : $(ratio "$t_inst" "$t_curl") (objectif <= 1.0)"
echo "   requêtes manquées par Varnish pendant les mesures : $((manques_apres - manques))"
