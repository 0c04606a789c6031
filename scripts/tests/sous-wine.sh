#!/usr/bin/env bash
# Runs a Windows GoogleTest executable under Wine, in a Wine prefix of its
# own beside it, split into shards that run at the same time.
set -euo pipefail
exe=$(realpath "${1:?test executable}")
shift
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/../wine}
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
mkdir -p "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || true

shards=${KAVRI_SHARDS_WINE:-4}
journaux=$(mktemp -d)
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$wine" "$exe" "$@" >"$journaux/$i.log" 2>&1 &
  pids+=($!)
done
echec=0
for ((i = 0; i < shards; i++)); do
  if ! wait "${pids[$i]}"; then
    echec=1
    cat "$journaux/$i.log"
  fi
done
total=$(cat "$journaux"/*.log | awk '/^\[  PASSED  \]/ { n += $4 } END { print n + 0 }')
rates=$(cat "$journaux"/*.log | awk '/^\[  FAILED  \] [0-9]+ tests?, listed below/ { n += $4 } END { print n + 0 }')
rm -rf "$journaux"
echo "Wine: $total passed, $rates failed"
WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
exit "$echec"
