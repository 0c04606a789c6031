#!/usr/bin/env bash
# Benchmark of a cold installation from the full-game package, against the
# same work done by the fastest plain tools, side by side in one run, from a
# real nginx on loopback (started on a free port, stopped at the end):
#   ours:  kavri-maj-pilote into an empty folder: manifest, verification,
#          the package (download, hash of the archive, each entry unpacked
#          and hashed in one pass), a second verification, apply;
#   peer:  curl -o of the same archive, unzip -q, then openssl dgst -sha256
#          of every unpacked file.
# The game: 20,000 files, 2 GiB in all, mostly random bytes with one file in
# ten of text (scripts/bancs/jeu.py). Every measured command runs once to
# warm up first, then the best of two runs is kept; written data is synced
# before each run. Scratch data goes to a folder under KAVRI_BENCH_DOSSIER
# (default: TMPDIR or /tmp), removed at the end. Then one more run of ours,
# profiled with perf and not timed, tells where its processor time goes
# (bench/repartition.py).
#
#   scripts/bancs/paquet.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_GROS (files, default 20000), KAVRI_BENCH_OCTETS
# (default 2147483648), KAVRI_PUBLIER.
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
pilote=$build/tests/kavri-maj-pilote
publier=${KAVRI_PUBLIER:-$build/outils/kavri-publier}
n_gros=${KAVRI_BENCH_GROS:-20000}
octets=${KAVRI_BENCH_OCTETS:-2147483648}
aide="python3 $racine/scripts/bancs/jeu.py"

. "$racine/scripts/bibliotheque/bancs-commun.sh"
exiger_construits bench-paquet "$pilote" "$publier"
for outil in curl unzip openssl nginx; do
  command -v "$outil" >/dev/null || [ -x "/usr/sbin/$outil" ] || { echo "bench-paquet : $outil absent" >&2; exit 1; }
done

# Objects and package on the server, our installation, the peer's archive and
# its unpacked copy: about five times the game, plus the source while it is published.
preparer_travail bench-paquet "${KAVRI_BENCH_DOSSIER:-${TMPDIR:-/tmp}}" $((octets / 1024 * 6 + 2 * 1024 * 1024))

echo "== préparation (dans $travail)"
cle=$("$publier" cles --prive "$travail/cle.prive" 2>/dev/null)
$aide gros "$travail/source" "$octets" "$n_gros"
"$publier" publier --jeu "$travail/source" --sortie "$travail/srv" --version 1 --cle "$travail/cle.prive" \
  --exe d000/f000000.bin --paquet >"$travail/publier.txt" 2>"$travail/publier.log" || { cat "$travail/publier.log"; exit 1; }
rm -rf "$travail/source"
cat "$travail/publier.txt"
chemin=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["paquet"]["chemin"])' "$travail/srv/manifest.json")
taille=$(stat -c %s "$travail/srv/$chemin")
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/srv" "$travail/nginx")

# The peer: the archive fetched whole, unpacked, every file hashed.
pair_une() {
  rm -rf "$travail/pair" && mkdir -p "$travail/pair" && sync
  local debut
  debut=$(date +%s%N)
  curl --fail -s -o "$travail/pair/paquet.zip" "$url$chemin"
  unzip -q "$travail/pair/paquet.zip" -d "$travail/pair/jeu"
  find "$travail/pair/jeu" -type f -print0 | xargs -0 openssl dgst -sha256 >"$travail/pair/empreintes"
  ms_depuis "$debut"
}
# Ours: an empty game folder installed through the package.
nous_une() {
  rm -rf "$travail/jeu" && sync
  local debut
  debut=$(date +%s%N)
  "$pilote" "$url" "$travail/jeu" "$cle" --paralle 8 >"$travail/nous.txt"
  ms_depuis "$debut"
}

echo "== installation à froid depuis le paquet ($taille octets, $n_gros fichiers)"
pair_une >/dev/null
nous_une >/dev/null
t_pair=$(pair_une)
t_nous=$(nous_une)
t_pair=$(min "$t_pair" "$(pair_une)")
t_nous=$(min "$t_nous" "$(nous_une)")

# Both did the whole work: every file hashed, nothing left for object transfers.
grep -q "^paquet : " "$travail/nous.txt" || { cat "$travail/nous.txt"; echo "bench-paquet : le paquet n'a pas servi" >&2; exit 1; }
grep -q "^à jour : .*, 0 à télécharger" "$travail/nous.txt" || { cat "$travail/nous.txt"; exit 1; }
n_pair=$(wc -l <"$travail/pair/empreintes")
[ "$n_pair" = "$n_gros" ] || { echo "bench-paquet : openssl a haché $n_pair fichiers sur $n_gros" >&2; exit 1; }
t_paquet=$(champ paquet "$travail/nous.txt")
rm -rf "$travail/pair" "$travail/jeu" && sync
repartition=$(python3 "$racine/bench/repartition.py" "$pilote" "$url" "$travail/jeu" "$cle" --paralle 8)

echo
echo "== résultats (objets et paquet dans le cache de pages ; meilleure de 2 ; charge : $(uptime | sed 's/.*load average: //'))"
echo "   pilote $t_nous ms (dont paquet et seconde vérification $t_paquet ms)"
echo "   curl -o + unzip -q + openssl dgst -sha256 $t_pair ms"
echo "   rapport pilote / outils : $(ratio "$t_nous" "$t_pair") (objectif <= 1.0)"
echo "   où va le temps processeur du pilote :"
echo "$repartition"
