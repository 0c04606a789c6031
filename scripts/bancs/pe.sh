#!/usr/bin/env bash
# The PE import reader (importsPE, as the launcher calls it before starting
# the game) on hostile images made by the tests' image builder: one
# descriptor of a million ordinal entries, 30,000 descriptors, 5,000 DLLs.
# Natively and under Wine (the Windows build), the time inside the process,
# best of KAVRI_BENCH_TOURS runs (default 3). Goal: each image under Wine in
# at most 1 s.
# With ANCIEN, a commit, the same program is also built from that commit's
# tree in a temporary folder and run beside ours in the same run, and the
# ratios of the times are printed.
#   scripts/bancs/pe.sh [ANCIEN]
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
cd "$racine"
ancien=${1:-}
tours=${KAVRI_BENCH_TOURS:-3}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
export WINEPREFIX=$racine/build/wine-bench-pe WINEDEBUG=-all

travail=$(mktemp -d)
trap 'WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$travail"' EXIT

# construire ARBRE: the benchmark program of the tree ARBRE, in both builds.
construire() {
  local preset
  for preset in linux windows; do
    (cd "$1" && cmake --preset "$preset" >/dev/null &&
      cmake --build --preset "$preset" --target kavri-bench-pe -j 6 >/dev/null)
  done
}
construire "$racine"
programmes=("nous:$racine/build")
if [ -n "$ancien" ]; then
  # The commit's tree with today's benchmark program; a tree that built the
  # benchmarks for Linux only builds them for both.
  mkdir "$travail/ancien"
  git archive "$ancien" | tar -x -C "$travail/ancien"
  cp bench/CMakeLists.txt bench/pe_bench.cpp "$travail/ancien/bench/"
  perl -0pi -e 's/if\(NOT WIN32\)\n  add_subdirectory\(bench\)\nendif\(\)/add_subdirectory(bench)/' \
    "$travail/ancien/CMakeLists.txt"
  construire "$travail/ancien"
  programmes+=("ancien:$travail/ancien/build")
fi

images=$travail/images
mkdir "$images"
"$racine/build/linux/bench/kavri-bench-pe" --fabriquer "$images"
mkdir -p "$WINEPREFIX"
# One Wine server for every run (it fails only when one already serves the prefix).
/usr/lib/wine/wineserver -p || true
"$wine" wineboot --init >/dev/null 2>&1 || true

# temps QUI COTE IMAGE: the best time of the runs, and the DLL count.
temps() {
  local build=${1#*:} cote=$2 image=$3 i
  for ((i = 0; i < tours; i++)); do
    if [ "$cote" = linux ]; then
      "$build/linux/bench/kavri-bench-pe" "$images/$image"
    else
      "$wine" "$build/windows/bench/kavri-bench-pe.exe" "Z:${images//\//\\}\\$image" | tr -d '\r'
    fi
  done | sed 's/^secondes=\([0-9.]*\) dll=\([0-9]*\) .*/\1 \2/' | sort -g | head -1
}

printf '%-18s %-9s %-7s %12s %8s\n' image côté code secondes dll
for image in ordinaux.exe descripteurs.exe dll.exe; do
  for cote in linux windows; do
    declare -A t=()
    for p in "${programmes[@]}"; do
      read -r s n < <(temps "$p" "$cote" "$image")
      t[${p%%:*}]=$s
      printf '%-18s %-8s %-7s %12s %8s\n' "$image" "$([ "$cote" = linux ] && echo natif || echo Wine)" \
        "${p%%:*}" "$s" "$n"
    done
    if [ -n "$ancien" ]; then
      awk -v a="${t[ancien]}" -v n="${t[nous]}" -v i="$image" -v c="$cote" \
        'BEGIN { printf "%-18s %-8s rapport ancien / nous : %.0f\n", i, (c == "linux" ? "natif" : "Wine"), a / (n > 0 ? n : 1e-6) }'
    fi
    unset t
  done
done
