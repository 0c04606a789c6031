#!/usr/bin/env bash
# Serves a folder with a real nginx on loopback, on a free port.
#   servir-nginx.sh DOSSIER_A_SERVIR DOSSIER_DE_TRAVAIL   prints the base URL ("http://127.0.0.1:PORT/")
#   servir-nginx.sh --arreter DOSSIER_DE_TRAVAIL          stops it
#   servir-nginx.sh --debit 256k DOSSIER TRAVAIL          same, each response throttled (nginx limit_rate)
#   servir-nginx.sh --journal DOSSIER TRAVAIL             same, each response logged to TRAVAIL/acces.log
#                                                         as "STATUS BYTES_SENT REQUEST END_TIME" (headers
#                                                         included; the time in seconds, to the millisecond)
#   servir-nginx.sh --adresse IP DOSSIER TRAVAIL          same, listening on IP instead of 127.0.0.1 (an
#                                                         address of a network namespace the caller made)
#   servir-nginx.sh --tls CERT CLE DOSSIER TRAVAIL        same over TLS with HTTP/2 ("https://IP:PORT/")
# The options combine, in this order.
# Objects are served as plain bytes: no compression on the fly, so ranges work.
set -euo pipefail

if [ "${1:-}" = "--arreter" ]; then
  travail=${2:?working folder}
  [ -f "$travail/nginx.pid" ] && kill "$(cat "$travail/nginx.pid")" 2>/dev/null || true
  exit 0
fi
debit=""
if [ "${1:-}" = "--debit" ]; then
  debit="limit_rate ${2:?rate, e.g. 256k};"
  shift 2
fi
journal=false
if [ "${1:-}" = "--journal" ]; then
  journal=true
  shift
fi
adresse=127.0.0.1
if [ "${1:-}" = "--adresse" ]; then
  adresse=${2:?address to listen on}
  shift 2
fi
schema=http
ecoute=""
tls=""
if [ "${1:-}" = "--tls" ]; then
  schema=https
  ecoute=" ssl http2"
  tls="ssl_certificate $(realpath "${2:?certificate}"); ssl_certificate_key $(realpath "${3:?key}");"
  shift 3
fi
racine=$(realpath "${1:?folder to serve}")
travail=$(mkdir -p "${2:?working folder}" && realpath "$2")
acces="access_log off;"
if $journal; then
  acces="log_format kavri '\$status \$bytes_sent \"\$request\" \$msec'; access_log $travail/acces.log kavri;"
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("'"$adresse"'", 0)); print(s.getsockname()[1])')
mkdir -p "$travail/temp"
cat >"$travail/nginx.conf" <<CONF
worker_processes 2;
pid $travail/nginx.pid;
error_log $travail/error.log warn;
events { worker_connections 1024; }
http {
  $acces
  client_body_temp_path $travail/temp/body;
  proxy_temp_path $travail/temp/proxy;
  fastcgi_temp_path $travail/temp/fastcgi;
  uwsgi_temp_path $travail/temp/uwsgi;
  scgi_temp_path $travail/temp/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  gzip off;
  default_type application/octet-stream;
  server {
    listen $adresse:$port$ecoute;
    $tls
    root $racine;
    $debit
  }
}
CONF
"$nginx" -c "$travail/nginx.conf" -p "$travail" -e "$travail/error.log" 2>"$travail/start.log" || { cat "$travail/start.log" >&2; exit 1; }
for _ in $(seq 50); do
  curl -sk -o /dev/null "$schema://$adresse:$port/" && break
  sleep 0.1
done
echo "$schema://$adresse:$port/"
