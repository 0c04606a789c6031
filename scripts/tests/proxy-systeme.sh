#!/usr/bin/env bash
# The system's proxy settings of the Windows build, under Wine: a real
# tinyproxy on loopback is set in the user's settings of a Wine prefix made
# here for the purpose (the test writes its registry), and the proxy's own
# log must show the requests that the settings send through it, and none of
# those that they send directly.
#   scripts/tests/proxy-systeme.sh BUILD_WINDOWS
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath "${1:?build folder of the Windows build}")/tests/kavri_tests.exe

travail=$(mktemp -d)
trap 'bash "$racine/scripts/serveurs/demarrer-tinyproxy.sh" --arreter "$travail/proxy" || true; rm -rf "$travail"' EXIT
KAVRI_PROXY_SYSTEME_TEST=$(bash "$racine/scripts/serveurs/demarrer-tinyproxy.sh" "$travail/proxy")
export KAVRI_PROXY_SYSTEME_TEST

# One shard: the cases share the prefix's settings, one after the other.
sortie=$(WINEPREFIX=$travail/wine KAVRI_SHARDS_WINE=1 \
  bash "$racine/scripts/tests/sous-wine.sh" "$exe" --gtest_filter='ProxySysteme.*' 2>&1) || { echo "$sortie" >&2; exit 1; }
echo "$sortie" | tail -n 1
# A skipped test passes too: both must have run.
echo "$sortie" | grep -q '^Wine: 2 passed' || { echo "the system proxy tests did not run" >&2; exit 1; }

journal=$travail/proxy/tinyproxy.log
echec=0
for chemin in manuel-proxy autre-proxy schema-proxy script-proxy sans-script-proxy secours-proxy script-lent-proxy; do
  grep -q "GET http://localhost:[0-9]*/$chemin " "$journal" || { echo "/$chemin did not go through the proxy" >&2; echec=1; }
done
for chemin in local-direct motif-direct script-direct rien-direct environnement-direct script-lent-annule; do
  if grep -q "/$chemin " "$journal"; then echo "/$chemin went through the proxy" >&2; echec=1; fi
done
[ "$echec" -eq 0 ] || { cat "$journal" >&2; exit 1; }
echo "system proxy: the proxy's log shows the requests it should, and only those"
