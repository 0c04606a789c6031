#!/usr/bin/env bash
# Benchmark of the download rate limit: an update of about 70 MiB in small
# objects from a real nginx on loopback, 8 workers sharing a limit of 2 MiB/s
# (the launcher's "debit=2M"), against curl --limit-rate 2M fetching the same
# bytes as one file from the same server (curl's limit holds for each
# transfer alone: over many small objects it barely limits anything).
#   - the rate: the bytes nginx sent for the update, from its access log
#     (each response's bytes and end time), over the 20 s that follow the
#     first 5 s of transfer, as a ratio to the limit (goal: 0.9 to 1.1);
#   - the time: the whole transfer step against the time the limit allows for
#     its bytes (goal: at most 1.1), and against curl's for those bytes.
# Small objects (48 KiB) keep the count even: no single large response
# lands on one side of the window.
#
#   scripts/bancs/debit.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_DEBIT (bytes per second, default 2097152),
# KAVRI_BENCH_FICHIERS (default 1500), KAVRI_PUBLIER.
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
pilote=$build/tests/kavri-maj-pilote
publier=${KAVRI_PUBLIER:-$build/outils/kavri-publier}
debit=${KAVRI_BENCH_DEBIT:-2097152}
n=${KAVRI_BENCH_FICHIERS:-1500}

bash "$racine/scripts/outils/installer-dependances.sh"
for x in "$pilote" "$publier"; do
  [ -x "$x" ] || { echo "bench-debit : $x absent (construire d'abord : cmake --build build/linux)" >&2; exit 1; }
done

travail=$(mktemp -d "${TMPDIR:-/tmp}/bench-debit.XXXXXX")
chmod 755 "$travail"  # nginx workers may run as another user
finir() {
  bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx" || true
  rm -rf "$travail"
}
trap finir EXIT

echo "== préparation (dans $travail)"
python3 - "$travail/source" "$n" <<'PY'
import os, random, sys
racine, n = sys.argv[1], int(sys.argv[2])
r = random.Random(3)
for i in range(n):
    d = os.path.join(racine, "d%02d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(r.randbytes(48 * 1024))
PY
cle=$("$publier" cles --prive "$travail/cle.prive" 2>/dev/null)
"$publier" publier --jeu "$travail/source" --sortie "$travail/srv" --version 1 --cle "$travail/cle.prive" \
  --exe d00/f00000.bin >/dev/null 2>&1
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --journal "$travail/srv" "$travail/nginx")

echo "== mise à jour limitée à $debit octets/s, 8 transferts"
"$pilote" "$url" "$travail/jeu" "$cle" --paralle 8 --debit "$debit" >"$travail/pilote.txt"
grep -q "^à jour : " "$travail/pilote.txt" || { cat "$travail/pilote.txt"; exit 1; }

echo "== curl --limit-rate, les mêmes octets en un seul fichier"
find "$travail/srv/fichiers" -type f -print0 | sort -z | xargs -0 cat >"$travail/srv/tout.bin"
debut=$(date +%s%N)
curl --limit-rate "$debit" --fail --silent --show-error -o /dev/null "${url}tout.bin"
t_curl=$((($(date +%s%N) - debut) / 1000000))

final=$(grep "^à jour : " "$travail/pilote.txt")
octets=$(grep -o "([0-9]* octets)" <<<"$final" | tr -dc 0-9)
t_app=$(grep -o "application [0-9.]* ms" <<<"$final" | awk '{print $2}')
python3 - "$travail/nginx/acces.log" "$debit" "$octets" "$t_app" "$t_curl" "$(uptime | sed 's/.*load average: //')" <<'PY'
import sys
chemin, debit, octets, t_app, t_curl, charge = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]) / 1000, int(sys.argv[5]) / 1000, sys.argv[6]
# The objects' responses: (end time, bytes sent), the manifest left out.
reponses = sorted((float(l.split()[-1]), int(l.split()[1])) for l in open(chemin) if "/fichiers/" in l)
if len(reponses) < 10:
    sys.exit("bench-debit : trop peu de réponses dans le journal de nginx")
debut = reponses[0][0] + 5
if reponses[-1][0] < debut + 20:
    sys.exit("bench-debit : le transfert a duré moins de 25 s")
mesure = sum(o for t, o in reponses if debut < t <= debut + 20) / 20
ideal = octets / debit
print()
print("== résultats (charge : %s)" % charge)
print("débit sur 20 s : %.0f octets/s pour une limite de %d : rapport %.3f (objectif 0.9 à 1.1)" % (mesure, debit, mesure / debit))
print("étape de transfert : %.1f s pour %d octets ; la limite en permet %.1f s : rapport %.3f (objectif <= 1.1)"
      % (t_app, octets, ideal, t_app / ideal))
print("curl --limit-rate, un seul fichier des mêmes octets : %.1f s ; rapport launcher / curl : %.3f" % (t_curl, t_app / t_curl))
PY
