#!/usr/bin/env bash
# Benchmark of a publication to a bucket: kavri-publier against `s3cmd sync`
# of the same output tree, on Ceph's S3 gateway started here on loopback:
#   (a) the first publication into an empty bucket,
#   (b) a rerun with nothing changed,
# best of KAVRI_BENCH_TOURS rounds, the tools alternated, each round in a
# fresh Ceph (an empty store, its memory given back); then
#   (c) both once more into an empty bucket through an nginx in front of the
#       gateway that answers 503 to one request in KAVRI_BENCH_PANNE,
# saying whether each ended in one run. The game's tree is written once
# beforehand (its time printed apart), so that both tools send the same tree.
# Not a test: it prints the figures and their ratios (publisher / s3cmd).
#   bench-publier-s3.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_GROS (files, default 20000), KAVRI_BENCH_OCTETS
# (default 2147483648), KAVRI_BENCH_TOURS (default 2), KAVRI_BENCH_PANNE
# (default 1000), KAVRI_BENCH_DOSSIER (scratch folder's parent, default
# TMPDIR or /tmp).
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
publier=$build/outils/kavri-publier
n_gros=${KAVRI_BENCH_GROS:-20000}
octets=${KAVRI_BENCH_OCTETS:-2147483648}
tours=${KAVRI_BENCH_TOURS:-2}
panne=${KAVRI_BENCH_PANNE:-1000}

bash "$racine/scripts/outils/installer-dependances.sh"
[ -x "$publier" ] || { echo "bench-publier-s3 : $publier absent (construire d'abord : cmake --build build/linux)" >&2; exit 1; }
parent=${KAVRI_BENCH_DOSSIER:-${TMPDIR:-/tmp}}
# Room: the game and its tree on disk; in memory, the OSD holds about 2.5
# times what it stores (measured: its buffers outgrow the data).
libre_disque=$(df -B1 --output=avail "$parent" | tail -1)
libre_memoire=$(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) * 1024))
if [ "$libre_disque" -lt $((octets * 5 / 2)) ] || [ "$libre_memoire" -lt $((octets * 3 + 1073741824)) ]; then
  echo "bench-publier-s3 : place insuffisante pour $octets octets (disque libre $libre_disque, mémoire disponible $libre_memoire) ; réduire KAVRI_BENCH_OCTETS et KAVRI_BENCH_GROS" >&2
  exit 1
fi
travail=$(mktemp -d "$parent/bench-publier-s3.XXXXXX")
arreter_relais() { [ -f "$travail/relais/nginx.pid" ] && kill "$(cat "$travail/relais/nginx.pid")" 2>/dev/null || true; }
finir() {
  bash "$racine/scripts/serveurs/demarrer-ceph.sh" --arreter "$travail/ceph" || true
  arreter_relais
  rm -rf "$travail"
}
trap finir EXIT

. "$racine/scripts/bibliotheque/bancs-commun.sh"

# A fresh Ceph in $travail/ceph with an empty bucket "kavri": sets $origine.
# The OSD's budget: the tree once, and room for the gateway's own objects.
ceph_neuf() {
  bash "$racine/scripts/serveurs/demarrer-ceph.sh" --arreter "$travail/ceph"
  rm -rf "$travail/ceph"
  origine=$(KAVRI_CEPH_MEMOIRE=$((octets * 3 / 2 + 1073741824)) bash "$racine/scripts/serveurs/demarrer-ceph.sh" "$travail/ceph")
  bash "$racine/scripts/serveurs/creer-seau.sh" "$travail/ceph" "$origine" kavri
}
# s3cmd's configuration for the gateway at $1 (path-style, plain http, the
# gateway's credentials).
s3cfg() {
  sed -e "s|^host_base = .*|host_base = ${1#http://}|" -e "s|^host_bucket = .*|host_bucket = ${1#http://}|" \
    "$travail/ceph/s3cfg" >"$travail/s3cfg"
  chmod 600 "$travail/s3cfg"
}
# An nginx in front of the gateway that answers 503 to one request in
# $panne, drawn by request; each answer logged. Sets $relais.
relais_neuf() {
  local d=$travail/relais port
  arreter_relais
  rm -rf "$d" && mkdir -p "$d/temp"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$d/nginx.conf" <<CONF
worker_processes 2;
pid $d/nginx.pid;
error_log $d/error.log warn;
events { worker_connections 1024; }
http {
  log_format relais '\$status \$request_method';
  access_log $d/acces.log relais;
  client_body_temp_path $d/temp/body;
  proxy_temp_path $d/temp/proxy;
  fastcgi_temp_path $d/temp/fastcgi;
  uwsgi_temp_path $d/temp/uwsgi;
  scgi_temp_path $d/temp/scgi;
  split_clients "\${request_id}" \$panne { $(awk -v n="$panne" 'BEGIN { printf "%.4g", 100 / n }')% 1; * 0; }
  upstream passerelle { server 127.0.0.1:${origine##*:}; keepalive 32; }
  server {
    listen 127.0.0.1:$port;
    client_max_body_size 0;
    location / {
      if (\$panne) { return 503; }
      proxy_pass http://passerelle;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$http_host;
      proxy_request_buffering off;
      proxy_buffering off;
    }
  }
}
CONF
  nginx -c "$d/nginx.conf" -p "$d" -e "$d/error.log" 2>"$d/start.log" || { cat "$d/start.log" >&2; exit 1; }
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
  relais=http://127.0.0.1:$port
}

# Each run prints "MS CODE" (its time and exit status); its output goes to $travail/LOG.
pub_une() {
  local point=$1 log=$2 debut code=0
  debut=$(date +%s%N)
  "$publier" publier --jeu "$travail/source" --sortie "$travail/sortie" --version 1 --cle "$travail/cle.prive" \
    --exe d000/f000000.bin --s3-point "$point" --s3-seau kavri --s3-prefixe jeu \
    --identifiants "$travail/ceph/identifiants" >"$travail/$log" 2>&1 || code=$?
  echo "$(ms_depuis "$debut") $code"
}
s3cmd_une() {
  local point=$1 log=$2 debut code=0
  s3cfg "$point"
  debut=$(date +%s%N)
  s3cmd -c "$travail/s3cfg" sync --exclude '.kavri-verrou*' "$travail/sortie/" s3://kavri/jeu/ >"$travail/$log" 2>&1 || code=$?
  echo "$(ms_depuis "$debut") $code"
}
# Fails the bench when a run did not succeed ("MS CODE" in $1).
reussi() {
  [ "${1#* }" = 0 ] || { echo "bench-publier-s3 : $2 a échoué (code ${1#* }, voir $travail/$3)" >&2; tail -5 "$travail/$3" >&2; exit 1; }
}
# Objects in the bucket under jeu/, read on the gateway itself.
objets_seau() { s3cmd -c "$travail/ceph/s3cfg" ls -r s3://kavri/jeu/ | wc -l; }

echo "== jeu et arbre local (dans $travail)"
"$publier" cles --prive "$travail/cle.prive" >/dev/null 2>&1
python3 "$racine/scripts/bancs/jeu.py" gros "$travail/source" "$octets" "$n_gros"
debut=$(date +%s%N)
"$publier" publier --jeu "$travail/source" --sortie "$travail/sortie" --version 1 --cle "$travail/cle.prive" \
  --exe d000/f000000.bin >"$travail/arbre.log" 2>&1
t_arbre=$(ms_depuis "$debut")
# The same, the tree in place: the publisher's local part of each run below.
debut=$(date +%s%N)
"$publier" publier --jeu "$travail/source" --sortie "$travail/sortie" --version 1 --cle "$travail/cle.prive" \
  --exe d000/f000000.bin >"$travail/arbre.log" 2>&1
t_local=$(ms_depuis "$debut")
a_envoyer=$(find "$travail/sortie" -type f | wc -l)

p1=999999999 p2=999999999 s1=999999999 s2=999999999
# What each tool leaves in the bucket when nothing fails, for the runs under faults.
declare -A attendus
for tour in $(seq "$tours"); do
  echo "== tour $tour/$tours"
  # Alternated: the publisher first on odd rounds, s3cmd first on even ones.
  ordre="pub s3cmd"
  [ $((tour % 2)) = 0 ] && ordre="s3cmd pub"
  for outil in $ordre; do
    ceph_neuf
    a=$("${outil}_une" "$origine" "$outil-premiere.log")
    reussi "$a" "$outil (première publication)" "$outil-premiere.log"
    b=$("${outil}_une" "$origine" "$outil-relance.log")
    reussi "$b" "$outil (relance)" "$outil-relance.log"
    attendus[$outil]=$(objets_seau)
    echo "$outil : première ${a% *} ms, relance ${b% *} ms, objets dans le seau ${attendus[$outil]}"
    if [ "$outil" = pub ]; then
      p1=$(min "$p1" "${a% *}") p2=$(min "$p2" "${b% *}")
    else
      s1=$(min "$s1" "${a% *}") s2=$(min "$s2" "${b% *}")
    fi
  done
done

echo "== une requête sur $panne refusée (503) par un relais devant la passerelle"
declare -A panne_ms panne_code panne_503 panne_objets
for outil in pub s3cmd; do
  ceph_neuf
  relais_neuf
  r=$("${outil}_une" "$relais" "$outil-panne.log")
  panne_ms[$outil]=${r% *} panne_code[$outil]=${r#* }
  panne_503[$outil]="$(grep -c '^503 ' "$travail/relais/acces.log" || true) sur $(wc -l <"$travail/relais/acces.log")"
  panne_objets[$outil]=$(objets_seau)
done

echo
echo "== résultats ($octets octets en $n_gros fichiers, arbre de $a_envoyer fichiers ; meilleur de $tours ; charge : $(uptime | sed 's/.*load average: //'))"
echo "arbre écrit en local (avant les envois, hors mesures) : $t_arbre ms ; publication locale, l'arbre en place (comprise dans chaque passage de kavri-publier) : $t_local ms"
echo "(a) première publication : kavri-publier $p1 ms ; s3cmd sync $s1 ms ; rapport $(ratio "$p1" "$s1")"
echo "(b) relance, rien de changé : kavri-publier $p2 ms ; s3cmd sync $s2 ms ; rapport $(ratio "$p2" "$s2")"
for outil in pub s3cmd; do
  nom=$([ "$outil" = pub ] && echo kavri-publier || echo "s3cmd sync")
  fin=$([ "${panne_code[$outil]}" = 0 ] && echo "finie en un passage" || echo "ÉCHEC (code ${panne_code[$outil]})")
  echo "(c) sous pannes, $nom : $fin, ${panne_ms[$outil]} ms ; 503 : ${panne_503[$outil]} requêtes ; objets dans le seau ${panne_objets[$outil]} (sans pannes : ${attendus[$outil]})"
done
echo "   rapport sous pannes : $(ratio "${panne_ms[pub]}" "${panne_ms[s3cmd]}")"
