#!/usr/bin/env bash
# Benchmark of a cold install over an emulated real link: a server and a
# player in network namespaces of their own, joined through a middle one that
# adds the delay and limits the rate, the way a player's link to a CDN does:
#   - each end has a veth pair into the middle namespace; there a vde hub
#     with one tap and wirefilter (half the round trip, each way) on a second
#     tap, each tap bridged with one end's veth; wirefilter reads its input
#     from `sleep infinity` under setsid (through dpipe it damages packets);
#   - tc tbf on the middle's two veths for the rate, with a 625 KB queue.
# nginx serves in the server's namespace, plain HTTP/1.1 and HTTP/2 on TLS
# (a test certificate made on the spot). Two games: many small files (the
# shape of scripts/bancs/maj.sh's distribution, 4,000 files / 390 MB) and 40
# files of 10 MB. Measured in one run, alternating, on each link: the
# launcher's driver (the Linux build; the Windows build under Wine when given,
# whose WinHTTP path is the product's), curl --parallel --parallel-max 8,
# aria2c -j 16, and curl over HTTP/2 with 32 streams:
#   - the wall time, and the fraction of the link's limit it used: the bytes
#     the player's interface received (Ethernet headers included, as tbf
#     counts them) over rate x time;
#   - the connections the player opened (TcpActiveOpens in its namespace),
#     the server's TCP retransmissions (TcpRetransSegs in its namespace: the
#     server sends the data) and the packets the rate limit's queue dropped
#     (the link's losses should all be there);
#   - the load on the player's link: the round trip of a ping sent every
#     200 ms during the download (median and 95th percentile);
#   - the HTTP bytes nginx logged, to check that each client fetched the
#     whole game.
# Only addresses inside the namespaces it makes; everything (namespaces,
# processes, the scratch folder under KAVRI_BENCH_DOSSIER, default TMPDIR or
# /tmp) removed on every way out. Needs root (namespaces). Not part of the
# test command.
#
#   scripts/bancs/lien.sh [--rapide] BUILD_LINUX [BUILD_WINDOWS]
# --rapide: a tenth of each game and the first link only, for a quick check.
# Environment: KAVRI_BENCH_LIENS (links as "ROUND_TRIP_MS/MBIT_S", default
# "50/100 100/50"), KAVRI_BENCH_TOURS (rounds of every client, default 1),
# KAVRI_BENCH_PARALLE (the driver's worker counts, each measured, default 8
# as the launcher), KAVRI_BENCH_JEUX (the games, default "petits grands"),
# KAVRI_PUBLIER.
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/../.." && pwd)
rapide=false
if [ "${1:-}" = "--rapide" ]; then
  rapide=true
  shift
fi
build_linux=$(realpath "${1:?usage : lien.sh [--rapide] BUILD_LINUX [BUILD_WINDOWS]}")
build_windows=${2:+$(realpath "$2")}
pilote=$build_linux/tests/kavri-maj-pilote
publier=${KAVRI_PUBLIER:-$build_linux/outils/kavri-publier}
liens=${KAVRI_BENCH_LIENS:-50/100 100/50}
tours=${KAVRI_BENCH_TOURS:-1}
paralle=${KAVRI_BENCH_PARALLE:-8}
jeux=${KAVRI_BENCH_JEUX:-petits grands}
n_petits=4000 octets_petits=390000000 n_grands=40
if $rapide; then
  n_petits=400 octets_petits=39000000 n_grands=4
  liens=${liens%% *}
fi
aide="python3 $racine/scripts/bancs/jeu.py"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)

[ "$(id -u)" -eq 0 ] || { echo "bench-lien : il faut être root (espaces de noms réseau)" >&2; exit 1; }
bash "$racine/scripts/outils/installer-dependances.sh"
for x in "$pilote" "$publier" ${build_windows:+"$build_windows/tests/kavri-maj-pilote.exe"}; do
  [ -x "$x" ] || { echo "bench-lien : $x absent (construire d'abord)" >&2; exit 1; }
done

travail=$(mktemp -d "${KAVRI_BENCH_DOSSIER:-${TMPDIR:-/tmp}}/bench-lien.XXXXXX")
chmod 755 "$travail"  # nginx workers may run as another user
suffixe=$$
ns_srv=kavri-srv-$suffixe ns_jou=kavri-jou-$suffixe ns_mil=kavri-mil-$suffixe
ip_srv=10.29.0.1 ip_jou=10.29.0.2
finir() {
  set +e
  for n in http https; do bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/$n"; done
  [ -n "$build_windows" ] && WINEPREFIX=$travail/wine "$(dirname "$wine")/wineserver" -k 2>/dev/null
  # What is left in the namespaces was started here: the filter, the hub, a ping.
  for n in "$ns_jou" "$ns_srv" "$ns_mil"; do
    for p in $(ip netns pids "$n" 2>/dev/null); do kill "$p" 2>/dev/null; done
  done
  for n in "$ns_jou" "$ns_srv" "$ns_mil"; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$travail"
}
trap finir EXIT
trap 'exit 130' INT TERM

. "$racine/scripts/bibliotheque/bancs-commun.sh"
dans() { local n=$1; shift; ip netns exec "$n" "$@"; }
# Waits, at most 10 s, until a command succeeds.
attendre() {
  local i
  for i in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "bench-lien : attente vaine de : $*" >&2
  return 1
}

echo "== réseau : espaces $ns_srv, $ns_jou, $ns_mil"
for n in "$ns_srv" "$ns_jou" "$ns_mil"; do
  ip netns add "$n"
  ip -n "$n" link set lo up
done
ip link add vs netns "$ns_srv" type veth peer name ms netns "$ns_mil"
ip link add vj netns "$ns_jou" type veth peer name mj netns "$ns_mil"
ip -n "$ns_srv" addr add "$ip_srv/24" dev vs
ip -n "$ns_jou" addr add "$ip_jou/24" dev vj
ip -n "$ns_srv" link set vs up
ip -n "$ns_jou" link set vj up
hub=$travail/hub
dans "$ns_mil" vde_switch --daemon --hub --tap ta --sock "$hub" </dev/null >"$travail/hub.log" 2>&1
attendre test -S "$hub/ctl"
for b in b1 b2; do ip -n "$ns_mil" link add "$b" type bridge; done
ip -n "$ns_mil" link set ms master b1
ip -n "$ns_mil" link set ta master b1
ip -n "$ns_mil" link set mj master b2
for i in ms mj ta b1 b2; do ip -n "$ns_mil" link set "$i" up; done

# The link: wirefilter on the tap tb, bridged to the player's side, delays
# each way by half of ROUND_TRIP_MS; the rate RATE_MBIT each way. Replaces the
# previous link.
filtre_pid=""
regler_lien() {
  local delai=$(($1 / 2)) mbit=$2
  if [ -n "$filtre_pid" ]; then
    kill -- "-$filtre_pid" 2>/dev/null || true
    attendre bash -c "! ip -n $ns_mil link show tb"
  fi
  rm -f "$travail/filtre.pid"
  dans "$ns_mil" setsid -f sh -c "echo \$\$ >'$travail/filtre.pid'; sleep infinity | wirefilter -v '$hub:tap://tb' -d $delai" \
    </dev/null >"$travail/filtre.log" 2>&1
  attendre ip -n "$ns_mil" link show tb
  filtre_pid=$(cat "$travail/filtre.pid")
  ip -n "$ns_mil" link set tb master b2
  ip -n "$ns_mil" link set tb up
  for i in ms mj; do
    tc -n "$ns_mil" qdisc replace dev "$i" root tbf rate "${mbit}mbit" burst 32kb limit 625000
  done
  attendre dans "$ns_jou" ping -c 1 -W 1 "$ip_srv"
}

echo "== préparation (dans $travail)"
cle=$("$publier" cles --prive "$travail/cle.prive" 2>/dev/null)
$aide gros "$travail/source/petits" "$octets_petits" "$n_petits"
$aide uniformes "$travail/source/grands" "$n_grands" 10000000
for jeu in petits grands; do
  "$publier" publier --jeu "$travail/source/$jeu" --sortie "$travail/srv/$jeu" --version 1 --cle "$travail/cle.prive" \
    --exe d000/f000000.bin >/dev/null 2>&1
done
rm -rf "$travail/source"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=$ip_srv" \
  -addext "subjectAltName=IP:$ip_srv" -keyout "$travail/tls.cle" -out "$travail/tls.crt" 2>/dev/null
url_http=$(dans "$ns_srv" bash "$racine/scripts/serveurs/servir-nginx.sh" --journal --adresse "$ip_srv" \
  "$travail/srv" "$travail/http")
url_https=$(dans "$ns_srv" bash "$racine/scripts/serveurs/servir-nginx.sh" --journal --adresse "$ip_srv" \
  --tls "$travail/tls.crt" "$travail/tls.cle" "$travail/srv" "$travail/https")
for jeu in petits grands; do
  $aide curl "$travail/srv/$jeu/manifest.json" "$url_http$jeu/" "$travail/recu" >"$travail/$jeu.curl"
  $aide curl "$travail/srv/$jeu/manifest.json" "$url_https$jeu/" "$travail/recu" >"$travail/$jeu.h2"
  $aide aria2 "$travail/srv/$jeu/manifest.json" "$url_http$jeu/" "$travail/recu" >"$travail/$jeu.aria2"
done
clients=()
for p in $paralle; do
  clients+=("lanceur:$p")
  if [ -n "$build_windows" ]; then clients+=("lanceur-wine:$p"); fi
done
clients+=(curl aria2 h2)
if [ -n "$build_windows" ]; then
  # A prefix and a server of its own started in the player's namespace: Wine
  # makes its sockets in the wineserver.
  export WINEPREFIX=$travail/wine WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  dans "$ns_jou" "$wine" wineboot --init >/dev/null 2>&1 || true
  dans "$ns_jou" "$(dirname "$wine")/wineserver" -p 2>/dev/null || true
fi

# A counter of /proc/net/snmp's Tcp line in a namespace.
compteur_tcp() {
  dans "$1" awk -v nom="$2" '$1 == "Tcp:" && !vu { vu = 1; for (k = 2; k <= NF; k++) i[$k] = k; next }
    $1 == "Tcp:" { print $i[nom] }' /proc/net/snmp
}
octets_recus() { dans "$ns_jou" awk '$1 == "vj:" { print $2 }' /proc/net/dev; }
# Packets the rate limit's queue toward the player dropped so far: where the
# link's losses should happen, and nowhere else.
rejets_file() { tc -n "$ns_mil" -s qdisc show dev mj | grep -o 'dropped [0-9]*' | head -1 | awk '{print $2}'; }
# Bytes nginx logged past line $2 of log $1.
octets_journal() { tail -n +"$(($2 + 1))" "$1" | awk '{ n += $2 } END { print n + 0 }'; }

# Fetches game $2 with client $1 once, on the link $3 (its rate in Mbit/s
# $4), and appends one row of figures to $travail/lignes.
mesurer() {
  local client=$1 jeu=$2 lien=$3 mbit=$4 journal=$travail/http/acces.log
  local commande
  rm -rf "$travail/recu" "$travail/jeu"
  mkdir -p "$travail/recu"
  case $client in
    lanceur:*) commande=("$pilote" "$url_http$jeu/" "$travail/jeu" "$cle" --paralle "${client#*:}") ;;
    lanceur-wine:*) commande=("$wine" "$build_windows/tests/kavri-maj-pilote.exe" "$url_http$jeu/" "$travail/jeu" "$cle"
      --paralle "${client#*:}") ;;
    curl) commande=(curl --parallel --parallel-max 8 --fail --silent --show-error -K "$travail/$jeu.curl") ;;
    aria2) commande=(aria2c -j 16 -i "$travail/$jeu.aria2" --quiet --file-allocation=none --allow-overwrite=true
      --auto-file-renaming=false) ;;
    h2) commande=(curl --http2 --parallel --parallel-max 32 --cacert "$travail/tls.crt" --fail --silent --show-error
      -K "$travail/$jeu.h2")
      journal=$travail/https/acces.log ;;
  esac
  sync
  local lignes ouvertes retrans recus rejets debut t ping_pid
  lignes=$(wc -l <"$journal")
  rejets=$(rejets_file)
  ouvertes=$(compteur_tcp "$ns_jou" ActiveOpens)
  retrans=$(compteur_tcp "$ns_srv" RetransSegs)
  recus=$(octets_recus)
  ip netns exec "$ns_jou" ping -n -i 0.2 "$ip_srv" >"$travail/ping.txt" 2>&1 &
  ping_pid=$!  # ip netns exec becomes ping
  debut=$(date +%s%N)
  dans "$ns_jou" "${commande[@]}" >"$travail/sortie.txt" 2>&1 || { cat "$travail/sortie.txt" >&2; exit 1; }
  t=$(ms_depuis "$debut")
  kill "$ping_pid"
  wait "$ping_pid" || true
  case $client in
    lanceur*) grep -q "^à jour : " "$travail/sortie.txt" || { cat "$travail/sortie.txt" >&2; exit 1; } ;;
    *) local attendus
      attendus=$(grep -c '^  out=' "$travail/$jeu.aria2")
      [ "$(find "$travail/recu" -type f | wc -l)" = "$attendus" ] || { echo "bench-lien : $client incomplet" >&2; exit 1; } ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$lien" "$jeu" "$client" "$t" "$mbit" \
    "$(($(octets_recus) - recus))" "$(($(compteur_tcp "$ns_jou" ActiveOpens) - ouvertes))" \
    "$(($(compteur_tcp "$ns_srv" RetransSegs) - retrans))" "$(($(rejets_file) - rejets))" \
    "$(grep -o 'time=[0-9.]*' "$travail/ping.txt" | cut -d= -f2 | tr '\n' ' ')" \
    "$(octets_journal "$journal" "$lignes")" >>"$travail/lignes"
  local detail=""
  # The driver's own split: the manifest's fetch and the transfers.
  [[ $client == lanceur* ]] && detail=" ($(grep -o 'manifeste [0-9.]* ms\|application [0-9.]* ms' "$travail/sortie.txt" |
    paste -sd ' '))"
  echo "   $lien $jeu $client : $((t / 1000)) s$detail"
}

for lien in $liens; do
  aller_retour=${lien%/*} mbit=${lien#*/}
  echo "== lien : $aller_retour ms d'aller-retour, $mbit Mbit/s"
  regler_lien "$aller_retour" "$mbit"
  dans "$ns_jou" ping -n -c 10 -i 0.2 "$ip_srv" >"$travail/ping-repos.txt"
  echo "   aller-retour au repos : $(tail -1 "$travail/ping-repos.txt" | cut -d= -f2)"
  for _ in $(seq "$tours"); do
    for jeu in $jeux; do
      for client in "${clients[@]}"; do mesurer "$client" "$jeu" "${aller_retour}ms/${mbit}Mbit" "$mbit"; done
    done
  done
done

echo
echo "== résultats ($n_petits petits fichiers / $octets_petits octets ; $n_grands fichiers de 10 Mo ;" \
  "charge : $(uptime | sed 's/.*load average: //'))"
python3 - "$travail/lignes" <<'PY'
import statistics, sys
noms = {"lanceur": "lanceur (Linux, %s transferts)", "lanceur-wine": "lanceur (Windows sous Wine, %s transferts)",
        "curl": "curl -P 8", "aria2": "aria2c -j 16", "h2": "curl HTTP/2, 32 flux"}
print("| lien | jeu | client | temps s | part du lien | connexions | retransmissions | rejets de la file | ping médian / p95 ms | octets HTTP |")
print("|---|---|---|---|---|---|---|---|---|---|")
for l in open(sys.argv[1]):
    lien, jeu, client, ms, mbit, recus, connexions, retrans, rejets, pings, http = l.rstrip("\n").split("\t")
    part = int(recus) * 8 / (int(mbit) * 1e6 * int(ms) / 1000)
    p = sorted(float(x) for x in pings.split())
    ping = "%.0f / %.0f" % (statistics.median(p), p[int(0.95 * (len(p) - 1))]) if p else "-"
    nom, _, transferts = client.partition(":")
    print("| %s | %s | %s | %.1f | %.3f | %s | %s | %s | %s | %s |"
          % (lien, jeu, noms[nom].replace("%s", transferts), int(ms) / 1000, part, connexions, retrans, rejets, ping, http))
PY
