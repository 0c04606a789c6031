#!/usr/bin/env bash
# An update of 2 MB (20 files of 100,000 bytes) by the launcher in text mode
# when the base URL and 49 mirrors never answer and the 50th mirror, nginx,
# holds the tree: the mirrors come from the state of the installed version.
# Inside a network namespace that this script makes: the silent servers are
# addresses routed to a tun device that no process reads, so their SYNs
# vanish as behind a firewall that drops them. Two runs: v1 to v2, then v2
# to v3, where the state names the mirror that served last. The wall time
# of each, KAVRI_BENCH_LIMITE seconds at most (default 600).
# With ANCIEN, a commit, the launcher is also built from that commit's tree
# in a temporary folder and measured the same way, before ours.
#   scripts/bancs/miroirs.sh [ANCIEN]      (as root: ip netns, ip tuntap)
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
ancien=${1:-}
limite=${KAVRI_BENCH_LIMITE:-600}
espace=kavri-bench-miroirs

if [ "${KAVRI_BENCH_DEDANS:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "bench-miroirs : à lancer en root (ip netns)" >&2; exit 1; }
  travail=$(mktemp -d)
  chmod 755 "$travail"  # nginx workers may run as another user
  trap 'ip netns del "$espace" 2>/dev/null || true; rm -rf "$travail"' EXIT
  construire() {
    (cd "$1" && cmake --preset linux >/dev/null && cmake --build --preset linux --target KavriLauncher-essai kavri-publier -j 6 >/dev/null)
  }
  construire "$racine"
  lanceurs="nous:$racine/build/linux/tests/e2e/KavriLauncher-essai"
  if [ -n "$ancien" ]; then
    mkdir "$travail/ancien"
    git -C "$racine" archive "$ancien" | tar -x -C "$travail/ancien"
    construire "$travail/ancien"
    lanceurs="ancien:$travail/ancien/build/linux/tests/e2e/KavriLauncher-essai $lanceurs"
  fi
  ip netns add "$espace"
  ip netns exec "$espace" env KAVRI_BENCH_DEDANS=1 KAVRI_BENCH_TRAVAIL="$travail" KAVRI_BENCH_LANCEURS="$lanceurs" \
    bash "$0"
  exit
fi

. "$racine/scripts/bibliotheque/bancs-commun.sh"
travail=$KAVRI_BENCH_TRAVAIL
publier=$racine/build/linux/outils/kavri-publier
cle=$racine/tests/e2e/cle-essai.prive
trap 'bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx" || true' EXIT
ip link set lo up
ip tuntap add dev silence mode tun
ip link set silence up
ip addr add 10.99.0.1/24 dev silence
muette=http://10.99.0.51:8080/

mkdir -p "$travail/srv"
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/srv" "$travail/nginx")
for v in 1 2 3; do
  mkdir -p "$travail/v$v"
  echo exe >"$travail/v$v/jeu.exe"
  for i in $(seq 20); do head -c 100000 /dev/urandom >"$travail/v$v/f$i.dat"; done
done
miroirs=()
for i in $(seq 2 50); do miroirs+=(--miroir "http://10.99.0.$i:8080/"); done
miroirs+=(--miroir "${url}bon/")
"$publier" publier --jeu "$travail/v1" --sortie "$travail/srv/v1" --version 1 --cle "$cle" --exe jeu.exe \
  "${miroirs[@]}" >/dev/null 2>&1
# The mirror keeps the objects of v2 and v3; the manifest of the version
# measured is put in place before each run.
for v in 2 3; do
  "$publier" publier --jeu "$travail/v$v" --sortie "$travail/srv/bon" --version "$v" --cle "$cle" --exe jeu.exe \
    "${miroirs[@]}" >/dev/null 2>&1
  mkdir -p "$travail/manifeste$v"
  cp "$travail/srv/bon/manifest.json" "$travail/srv/bon/manifest.json.sig" "$travail/manifeste$v/"
done
chmod -R a+rX "$travail/srv"

# mesurer LANCEUR VERSION: the run's milliseconds, or "> LIMITE s" when stopped.
mesurer() {
  local debut f
  cp "$travail/manifeste$2/"* "$travail/srv/bon/"
  debut=$(date +%s%N)
  if ! timeout "$limite" "$1" -console -dossier "$travail/jeu" >"$travail/sortie.txt" 2>&1; then
    [ "$(ms_depuis "$debut")" -ge $((limite * 1000)) ] && { echo "> $limite s, arrêté"; return; }
    cat "$travail/sortie.txt" >&2
    exit 1
  fi
  for f in "$travail/v$2"/*; do
    cmp -s "$f" "$travail/jeu/$(basename "$f")" || { echo "bench-miroirs : $f différent" >&2; exit 1; }
  done
  echo "$(ms_depuis "$debut") ms"
}
echo "== résultats (charge : $(uptime | sed 's/.*load average: //'))"
for paire in $KAVRI_BENCH_LANCEURS; do
  nom=${paire%%:*} lanceur=${paire#*:}
  rm -rf "$travail/jeu"
  mkdir -p "$travail/jeu"
  printf 'url=%s\r\n' "${url}v1" >"$travail/jeu/kavri-launcher.ini"
  printf 'fr\r\n' >"$travail/jeu/Langue.txt"
  "$lanceur" -console -dossier "$travail/jeu" >"$travail/sortie.txt" 2>&1 || { cat "$travail/sortie.txt" >&2; exit 1; }
  printf 'url=%s\r\n' "$muette" >"$travail/jeu/kavri-launcher.ini"
  premier=$(mesurer "$lanceur" 2)
  echo "$nom : v1 -> v2 $premier"
  case $premier in
    ">"*) echo "$nom : v2 -> v3 non mesuré" ;;
    *)
      note=$(grep -o '"serveur":"[^"]*"' "$travail/jeu/kavri-etat.json" || echo "aucun serveur noté")
      second=$(mesurer "$lanceur" 3)
      echo "$nom : v2 -> v3 $second ($note)"
      ;;
  esac
done
