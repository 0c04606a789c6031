#!/usr/bin/env bash
# Benchmark (not a test) of an up-to-date start of the launcher in text mode,
# from process start to exit, for a game of 20,000 files, against what such a
# start cannot do without: fetching the manifest and its signature with curl,
# plus a plain stat loop over the game's files (find -printf). Both measured
# in the same run against the same nginx on loopback; the files' metadata and
# the manifest are warm in the page cache. Goal: a ratio of at most 1.3.
#   scripts/bancs/lanceur.sh [BUILD_FOLDER]     (default build/linux)
# Environment: KAVRI_BENCH_FICHIERS (default 20000), KAVRI_BENCH_TOURS (default 7).
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
lanceur=$build/tests/e2e/KavriLauncher-essai
publier=$build/outils/kavri-publier
jeu_demo=$build/tests/e2e/kavri-jeu-demo
n=${KAVRI_BENCH_FICHIERS:-20000}
tours=${KAVRI_BENCH_TOURS:-7}
for x in "$lanceur" "$publier" "$jeu_demo"; do
  [ -x "$x" ] || { echo "bench-lanceur : $x absent (construire d'abord : cmake --build build/linux)" >&2; exit 1; }
done

travail=$(mktemp -d "${TMPDIR:-/tmp}/bench-lanceur.XXXXXX")
chmod 755 "$travail"
trap 'bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx" || true; rm -rf "$travail"' EXIT

echo "== préparation : $n fichiers"
python3 - "$travail/source" "$n" <<'PY'
import os, sys
racine, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(racine, "Data", f"d{i // 500:03d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i:05d}.dat"), "wb") as f:
        f.write(os.urandom(256 + (i * 37) % 4096))
PY
mkdir -p "$travail/source/bin"
cp "$jeu_demo" "$travail/source/bin/jeu"
"$publier" publier --jeu "$travail/source" --sortie "$travail/serveur" --version 1 \
  --cle "$racine/tests/e2e/cle-essai.prive" --exe bin/jeu 2>/dev/null >/dev/null
chmod -R a+rX "$travail/serveur"
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/serveur" "$travail/nginx")
jeu=$travail/jeu
mkdir -p "$jeu"
printf 'url=%s\n' "$url" >"$jeu/kavri-launcher.ini"
"$lanceur" -console -dossier "$jeu" >/dev/null
echo "manifeste : $(stat -c %s "$travail/serveur/manifest.json") octets"

# Milliseconds of one run of a command, its output discarded.
ms() {
  local debut
  debut=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $((($(date +%s%N) - debut) / 1000000))
}
mediane() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
reference() {
  curl -s -o /dev/null "${url}manifest.json" -o /dev/null "${url}manifest.json.sig"
  find "$jeu" -type f -printf '%s %T@\n'
}
a_jour() {
  "$lanceur" -console -dossier "$jeu" | grep -q "up to date\|à jour"
}

# The engine alone, run as the controller runs it, with its time per step.
pilote=$build/tests/kavri-maj-pilote
moteur() { "$pilote" "$url" "$jeu" d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a; }

a_jour || { echo "bench-lanceur : le lancement n'est pas à jour" >&2; exit 1; }
reference >/dev/null
l=()
r=()
p=()
for _ in $(seq "$tours"); do
  l+=("$(ms a_jour)")
  r+=("$(ms reference)")
  [ -x "$pilote" ] && p+=("$(ms moteur)")
done
ml=$(printf '%s\n' "${l[@]}" | mediane)
mr=$(printf '%s\n' "${r[@]}" | mediane)
echo "launcher à jour        : ${ml} ms (médiane de $tours : ${l[*]})"
echo "curl + find -printf    : ${mr} ms (médiane de $tours : ${r[*]})"
if [ ${#p[@]} -gt 0 ]; then
  mp=$(printf '%s\n' "${p[@]}" | mediane)
  echo "moteur seul (pilote)   : ${mp} ms (médiane de $tours : ${p[*]}) ; $(moteur 2>&1 | tail -1)"
fi
awk -v a="$ml" -v b="$mr" 'BEGIN { printf "rapport : %.2f (objectif <= 1.3)\n", a / b }'
