#!/usr/bin/env bash
# Starts Varnish on 127.0.0.1, on a free port, in front of the origin given,
# with the repository's configuration (config/varnish/kavri.vcl, its backend
# set to the origin), its working folder, pid file and cache in memory; the
# machine's own Varnish is neither used nor touched. Prints its address
# (http://127.0.0.1:PORT). varnishstat -n DOSSIER/varnish reads its counters.
#   scripts/serveurs/demarrer-varnish.sh DOSSIER PORT_ORIGINE   start, print the address
#   scripts/serveurs/demarrer-varnish.sh --arreter DOSSIER      stop the one started there
# KAVRI_VARNISH_MEMOIRE: the cache's size (default 256m); objects larger than
# an eighth of it are not cached, but streamed from the origin.
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" = "--arreter" ]; then
  dossier=${2:?dossier manquant}
  if [ -f "$dossier/varnish.pid" ]; then
    pid=$(cat "$dossier/varnish.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dossier/varnish.pid"
  fi
  exit 0
fi

dossier=${1:?usage: $0 DOSSIER PORT_ORIGINE | --arreter DOSSIER}
port_origine=${2:?port de l\'origine manquant}
mkdir -p "$dossier"
dossier=$(cd "$dossier" && pwd)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
memoire=${KAVRI_VARNISH_MEMOIRE:-256m}
objet_max=$(($(numfmt --from=iec "${memoire^^}") / 8))
sed -e "s/^\(    \.port = \)\"[0-9]*\";/\1\"$port_origine\";/" \
  -e "s/\(Content-Length, 0) > \)[0-9]*/\1$objet_max/" "$racine/config/varnish/kavri.vcl" >"$dossier/kavri.vcl"
varnishd -n "$dossier/varnish" -a "127.0.0.1:$port" -f "$dossier/kavri.vcl" -T none \
  -s "malloc,$memoire" -j none -P "$dossier/varnish.pid" >"$dossier/varnishd.log" 2>&1 ||
  { cat "$dossier/varnishd.log" >&2; exit 1; }

for _ in $(seq 100); do
  if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1', $port)))" 2>/dev/null; then
    echo "http://127.0.0.1:$port"
    exit 0
  fi
  sleep 0.1
done
echo "varnishd n'a pas démarré (voir $dossier/varnishd.log)" >&2
exit 1
