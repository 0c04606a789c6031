#!/usr/bin/env bash
# Starts a tinyproxy on 127.0.0.1, on a free port, with its configuration,
# log and pid file in the folder given (created when missing), and prints
# its address (http://127.0.0.1:PORT). The proxy runs in the background.
#   scripts/serveurs/demarrer-tinyproxy.sh DOSSIER            start, print the address
#   scripts/serveurs/demarrer-tinyproxy.sh --arreter DOSSIER  stop the one started there
set -euo pipefail

if [ "${1:-}" = "--arreter" ]; then
  dossier=${2:?dossier manquant}
  if [ -f "$dossier/tinyproxy.pid" ]; then
    pid=$(cat "$dossier/tinyproxy.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dossier/tinyproxy.pid"
  fi
  exit 0
fi

dossier=${1:?usage: $0 DOSSIER | --arreter DOSSIER}
mkdir -p "$dossier"
dossier=$(cd "$dossier" && pwd)

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
utilisateur=$(id -un)
groupe=$(id -gn)
cat >"$dossier/tinyproxy.conf" <<CONF
User $utilisateur
Group $groupe
Port $port
Listen 127.0.0.1
Timeout 60
LogFile "$dossier/tinyproxy.log"
LogLevel Info
MaxClients 100
Allow 127.0.0.1
ViaProxyName "kavri-test-proxy"
ConnectPort 443
CONF

# -d keeps it in the foreground of its own background job, so the pid is its own.
tinyproxy -d -c "$dossier/tinyproxy.conf" >>"$dossier/tinyproxy.log" 2>&1 &
echo $! >"$dossier/tinyproxy.pid"

for _ in $(seq 100); do
  if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1', $port)))" 2>/dev/null; then
    echo "http://127.0.0.1:$port"
    exit 0
  fi
  kill -0 "$(cat "$dossier/tinyproxy.pid")" 2>/dev/null || break
  sleep 0.1
done
echo "tinyproxy n'a pas démarré (voir $dossier/tinyproxy.log)" >&2
exit 1
