#!/usr/bin/env bash
# Benchmark of the download rate limit: an update of about 70 MiB in small
# objects from a real nginx on loopback, 8 workers sharing a limit of 2 MiB/s
# (the launcher's "debit=2M"), against curl --limit-rate 2M fetching the same
# bytes as one file from the same server (curl's limit holds for each
# transfer alone: over many small objects it barely limits anything).
#   - the rate: the update's bytes received, sampled from its progress lines
#     (one every 500 ms), over the 20 s that follow its first 5 s of transfer,
#     as a ratio to the limit (goal: 0.9 to 1.1);
#   - the time: the whole transfer step against the time the limit allows for
#     its bytes (goal: at most 1.1), and against curl's for those bytes.
# Small objects (48 KiB) keep the sampling even: no single large transfer
# lands on one side of the window.
#
#   bench-debit.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_DEBIT (bytes per second, default 2097152),
# KAVRI_BENCH_FICHIERS (default 1500), KAVRI_PUBLIER.
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
pilote=$build/tests/kavri-maj-pilote
publier=${KAVRI_PUBLIER:-$build/outils/kavri-publier}
debit=${KAVRI_BENCH_DEBIT:-2097152}
n=${KAVRI_BENCH_FICHIERS:-1500}

bash "$racine/scripts/installer-dependances.sh"
for x in "$pilote" "$publier"; do
  [ -x "$x" ] || { echo "bench-debit : $x absent (construire d'abord : cmake --build build/linux)" >&2; exit 1; }
done

travail=$(mktemp -d "${TMPDIR:-/tmp}/bench-debit.XXXXXX")
chmod 755 "$travail"  # nginx workers may run as another user
finir() {
  bash "$racine/scripts/servir-nginx.sh" --arreter "$travail/nginx" || true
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
url=$(bash "$racine/scripts/servir-nginx.sh" "$travail/srv" "$travail/nginx")

echo "== mise à jour limitée à $debit octets/s, 8 transferts"
# Each progress line of the transfer timed as it comes: "seconds bytes_done".
python3 - "$travail/echantillons" "$pilote" "$url" "$travail/jeu" "$cle" --paralle 8 --debit "$debit" <<'PY' >"$travail/pilote.txt"
import re, subprocess, sys, time
sortie, commande = sys.argv[1], sys.argv[2:]
p = subprocess.Popen(commande, stdout=subprocess.PIPE, text=True)
with open(sortie, "w") as e:
    for ligne in p.stdout:
        t = time.monotonic()
        print(ligne, end="")
        m = re.search(r" (\d+)/(\d+)(?: |$)", ligne)
        if ligne.startswith("Téléchargement") and m:
            e.write("%.3f %s\n" % (t, m.group(1)))
sys.exit(p.wait())
PY
grep -q "^à jour : " "$travail/pilote.txt" || { cat "$travail/pilote.txt"; exit 1; }

echo "== curl --limit-rate, les mêmes octets en un seul fichier"
find "$travail/srv/fichiers" -type f -print0 | sort -z | xargs -0 cat >"$travail/srv/tout.bin"
debut=$(date +%s%N)
curl --limit-rate "$debit" --fail --silent --show-error -o /dev/null "${url}tout.bin"
t_curl=$((($(date +%s%N) - debut) / 1000000))

final=$(grep "^à jour : " "$travail/pilote.txt")
octets=$(grep -o "([0-9]* octets)" <<<"$final" | tr -dc 0-9)
t_app=$(grep -o "application [0-9.]* ms" <<<"$final" | awk '{print $2}')
python3 - "$travail/echantillons" "$debit" "$octets" "$t_app" "$t_curl" "$(uptime | sed 's/.*load average: //')" <<'PY'
import sys
chemin, debit, octets, t_app, t_curl, charge = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]) / 1000, int(sys.argv[5]) / 1000, sys.argv[6]
points = [tuple(map(float, l.split())) for l in open(chemin)]
if len(points) < 10:
    sys.exit("bench-debit : trop peu d'échantillons")
def fait_a(t):
    # The bytes done at time t, interpolated between the samples around it.
    for (ta, fa), (tb, fb) in zip(points, points[1:]):
        if ta <= t <= tb:
            return fa + (fb - fa) * (t - ta) / (tb - ta) if tb > ta else fb
    sys.exit("bench-debit : le transfert a duré moins de 25 s")
debut = points[0][0] + 5
mesure = (fait_a(debut + 20) - fait_a(debut)) / 20
ideal = octets / debit
print()
print("== résultats (charge : %s)" % charge)
print("débit sur 20 s : %.0f octets/s pour une limite de %d : rapport %.3f (objectif 0.9 à 1.1)" % (mesure, debit, mesure / debit))
print("étape de transfert : %.1f s pour %d octets ; la limite en permet %.1f s : rapport %.3f (objectif <= 1.1)"
      % (t_app, octets, ideal, t_app / ideal))
print("curl --limit-rate, un seul fichier des mêmes octets : %.1f s ; rapport launcher / curl : %.3f" % (t_curl, t_app / t_curl))
PY
