#!/usr/bin/env bash
# Benchmarks of the launcher's window, the Windows executable under Wine on
# a virtual X display of its own, each beside its peer in the same run:
#   a. start: the time from the process's start to the window's first painted
#      frame, against a minimal Win32 program that opens an empty window of
#      the same size and style (bench/fenetre_minimale_windows.cpp) under the
#      same Wine, runs alternated, the median of each;
#   b. a cold install of 2 GiB from nginx on loopback through the window: the
#      CPU time of the window thread against the whole process's, and how
#      often the progress fill moves (sampled every 20 ms from the screen).
#   scripts/bancs/fenetre.sh [BUILD_LINUX] [BUILD_WINDOWS]   (default build/linux, build/windows)
# Environment: KAVRI_BENCH_TOURS (default 9), KAVRI_BENCH_OCTETS (default
# 2147483648), KAVRI_BENCH_DOSSIER (default /dev/shm).
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:-$racine/build/linux}")
build_windows=$(realpath "${2:-$racine/build/windows}")
tours=${KAVRI_BENCH_TOURS:-9}
octets=${KAVRI_BENCH_OCTETS:-2147483648}
lanceur=$build_windows/tests/e2e/KavriLauncher-essai.exe
publier=$build_linux/outils/kavri-publier
sonde="python3 $racine/scripts/bancs/fenetre.py"
# shellcheck source=scripts/bibliotheque/fenetre-commun.sh
source "$racine/scripts/bibliotheque/fenetre-commun.sh"

travail=$(mktemp -d "${KAVRI_BENCH_DOSSIER:-/dev/shm}/kavri-bench-fenetre.XXXXXX")
chmod 755 "$travail"
trap 'fenetre_arreter; bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx"; rm -rf "$travail"' EXIT
# The Wine prefix beside the build folder, out of the import check's way.
fenetre_demarrer "$travail" "$(dirname "$build_windows")/wine-bench-fenetre" || exit 1
# One Wine server for every run: no run pays for its start.
"$wineserver" -p

minimale=$travail/fenetre-minimale.exe
x86_64-w64-mingw32-g++-posix -O2 -static -municode -mwindows -o "$minimale" \
  "$racine/bench/fenetre_minimale_windows.cpp" || exit 1

# Closes every window of the run whose "seconds pid" line ends the file,
# and waits for the end of its process.
fermer_tout() {
  local pid id
  pid=$(tail -1 "$1" | cut -d' ' -f2)
  for id in $(fenetres_kavri); do
    xdotool windowfocus "$id" 2>/dev/null
    xdotool key --window "$id" alt+F4
  done
  [ -n "$pid" ] && attendre_que 20 bash -c "! kill -0 $pid 2>/dev/null"
}
# The best and the median of the first column.
meilleur_mediane() { cut -d' ' -f1 | sort -g | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }'; }

echo "== a. démarrage jusqu'à la première image ($tours tours)"
jeu=$travail/jeu-a
mkdir -p "$jeu/Data"  # an installation: no first-run question
# An update server that answers nothing: the first frame comes before any reply.
printf 'url=http://127.0.0.1:9/\r\n' >"$jeu/kavri-launcher.ini"
printf 'fr\r\n' >"$jeu/Langue.txt"
: >"$travail/lanceur.t"
: >"$travail/minimale.t"
# One unmeasured run of each first: Wine sets its prefix and caches up.
for ((i = -1; i < tours; i++)); do
  $sonde premiere-image "$wine" "$minimale" >>"$travail/minimale.t" || echo "fenêtre minimale : pas d'image" >&2
  fermer_tout "$travail/minimale.t"
  $sonde premiere-image "$wine" "$lanceur" -dossier "Z:${jeu//\//\\}" >>"$travail/lanceur.t" || echo "launcher : pas d'image" >&2
  fermer_tout "$travail/lanceur.t"
  if [ "$i" -lt 0 ]; then : >"$travail/lanceur.t"; : >"$travail/minimale.t"; fi
done
read -r m_lanceur t_lanceur < <(meilleur_mediane <"$travail/lanceur.t")
read -r m_minimale t_minimale < <(meilleur_mediane <"$travail/minimale.t")
rapport() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "launcher          : meilleur $m_lanceur s, médiane $t_lanceur s ($(cut -d' ' -f1 "$travail/lanceur.t" | tr '\n' ' '))"
echo "fenêtre minimale  : meilleur $m_minimale s, médiane $t_minimale s ($(cut -d' ' -f1 "$travail/minimale.t" | tr '\n' ' '))"
echo "rapport           : $(rapport "$m_lanceur" "$m_minimale") × au meilleur, $(rapport "$t_lanceur" "$t_minimale") × à la médiane (objectif ≤ 1,5 ×)"

echo "== b. installation de $octets octets par la fenêtre"
source=$travail/source
python3 "$racine/scripts/bancs/jeu.py" gros "$source" "$octets" 2000
cp "$build_windows/tests/kavri-attente.exe" "$source/jeu.exe"
"$publier" publier --jeu "$source" --sortie "$travail/srv" --version 1 --cle "$racine/tests/e2e/cle-essai.prive" \
  --exe jeu.exe --taches "$(nproc)" >/dev/null || exit 1
rm -rf "$source"
chmod -R a+rX "$travail/srv"
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/srv" "$travail/nginx")
jeu=$travail/jeu-b
mkdir -p "$jeu/Data"
printf 'url=%s\r\n' "$url" >"$jeu/kavri-launcher.ini"
printf 'fr\r\n' >"$jeu/Langue.txt"
tick=$(getconf CLK_TCK)
# Seconds of processor time in a /proc stat file.
cpu() { awk -v t="$tick" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "$1"; }
lancer_fenetre "$lanceur" -dossier "Z:${jeu//\//\\}"
attendre_fenetre 60 || { echo "la fenêtre ne s'ouvre pas" >&2; exit 1; }
# The Windows process is the one started (Wine keeps its pid); its first
# thread runs the window and its message loop. Counted from the window's
# appearance, so the process's own start-up is left out.
fil=/proc/$pid_lanceur/task/$pid_lanceur/stat
debut=$SECONDS
fenetre_avant=$(cpu "$fil")
total_avant=$(cpu "/proc/$pid_lanceur/stat")
$sonde progression 600 >"$travail/progression" &
sondage=$!
attendre_que 600 fenetre_prete || { echo "l'installation n'aboutit pas" >&2; exit 1; }
duree=$((SECONDS - debut))
cpu_fenetre=$(awk -v a="$(cpu "$fil")" -v b="$fenetre_avant" 'BEGIN { printf "%.2f", a - b }')
cpu_total=$(awk -v a="$(cpu "/proc/$pid_lanceur/stat")" -v b="$total_avant" 'BEGIN { printf "%.2f", a - b }')
kill "$sondage" 2>/dev/null
fermer_fenetre
attendre_que 10 lanceur_fini
echo "durée de l'installation : ~${duree} s"
echo "processeur, fenêtre     : $cpu_fenetre s"
echo "processeur, processus   : $cpu_total s"
echo "rapport                 : $(awk -v a="$cpu_fenetre" -v b="$cpu_total" 'BEGIN { printf "%.2f %%", 100 * a / b }') (objectif ≤ 5 %)"
# While the fill grows: how often its edge moves, and the longest pause.
awk '$2 > 30 && $2 < 570 { if (n++ && $2 != bord) changements++; if ($2 != bord) { if (n > 1 && $1 - t > pause) pause = $1 - t; t = $1; bord = $2 } ; fin = $1; if (!debut) debut = $1 }
     END { d = fin - debut; printf "progression             : %d mouvements en %.1f s (%.1f par s), plus longue pause %.2f s (objectif : 2 par s au moins)\n", changements, d, (d > 0 ? changements / d : 0), pause }' \
  "$travail/progression"
