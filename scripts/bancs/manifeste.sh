#!/usr/bin/env bash
# Decoding and validation of a large manifest against Python's json.load.
# Generates a manifest of 400,000 entries (about 55 MB), then runs both on
# the same file, best of 3 each, and prints the times, their ratio and our
# peak memory over the file size.   Usage: scripts/bancs/manifeste.sh [ENTRIES]
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
cd "$racine"
entrees=${1:-400000}

cmake --preset linux >/dev/null
cmake --build build/linux --target kavri-bench-manifeste >/dev/null
bench=build/linux/bench/kavri-bench-manifeste

dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT
fichier=$dossier/manifest.json

python3 - "$fichier" "$entrees" <<'PY'
import hashlib, json, random, sys
chemin, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1)
fichiers = []
for i in range(n):
    c = "Data/Textures/zone_%04d/tex_%06d.dds" % (i // 500, i)
    t = rnd.randrange(0, 8 << 20)
    e = {"c": c, "h": hashlib.sha256(c.encode()).hexdigest(), "t": t}
    if i % 3:
        e["z"] = t // 2 + 1
    fichiers.append(e)
m = {"format": 1, "version": 42, "date": "2026-12-21T08:00:00Z", "nom": "bench",
     "lancer": {"exe": "Data/Textures/zone_0000/tex_000000.dds"},
     "fichiers": fichiers}
with open(chemin, "w") as f:
    json.dump(m, f, separators=(",", ":"))
PY

octets=$(stat -c %s "$fichier")
meilleur() { sort -g | head -1; }
# Wall time of a whole process, in seconds.
duree() {
  local TIMEFORMAT=%R
  { time "$@" >/dev/null; } 2>&1
}

sortie=$dossier/sortie
t_nous=$(for _ in 1 2 3; do duree "$bench" "$fichier"; done | meilleur)
t_interne=$(for _ in 1 2 3; do "$bench" "$fichier"; done | tee "$sortie" | sed 's/.*secondes=\([0-9.]*\).*/\1/' | meilleur)
rss_ko=$(sed 's/.*rss_max_ko=\([0-9]*\).*/\1/' "$sortie" | sort -n | tail -1)
t_py=$(for _ in 1 2 3; do duree python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$fichier"; done | meilleur)

printf 'manifeste : %d entrées, %d octets\n' "$entrees" "$octets"
printf 'kavri   : %s s par processus (meilleur de 3), dont décodage + validation %s s ; mémoire max %d Mo\n' \
  "$t_nous" "$t_interne" $((rss_ko / 1024))
printf 'python3 : %s s par processus (meilleur de 3, json.load)\n' "$t_py"
awk -v a="$t_nous" -v b="$t_py" -v r="$rss_ko" -v o="$octets" 'BEGIN {
  printf "rapport des temps kavri / python : %.2f (objectif <= 1.0)\n", a / b
  printf "mémoire max / taille du fichier : %.2f (objectif <= 3)\n", r * 1024 / o
}'
