#!/usr/bin/env bash
# Staged rollout end to end against nginx: 200 simulated players (distinct
# game folders, each drawing its own place) run the Linux launcher side by
# side, a handful run the Windows one under Wine, and one runs the launcher
# of an earlier commit (scripts/bibliotheque/lanceur-ancien.sh), all
# installed on release 1; then release 2 is rolled out to 1 %, 5 %, halted,
# raised to 25 %, promoted, then rolled back. At each step the share of the 200 on release 2
# stays within 4 standard deviations of the binomial law and never shrinks,
# every launcher is on the release its place calls for, a halt updates no
# one more, and the earlier launcher stays on release 1 until the promotion.
#   scripts/tests/deploiement.sh BUILD_LINUX [BUILD_WINDOWS]
# The Windows launchers are skipped when BUILD_WINDOWS is not given.
# KAVRI_GRAPHE_DEPLOIEMENT=FILE.svg keeps the graph of the runs' outcome reports.
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:?Linux build folder}")
build_windows=${2:+$(realpath "$2")}
publier=$build_linux/outils/kavri-publier
commit_ancien=383195b
simules=200
windows=5
taches=${KAVRI_TACHES:-4}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)

# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"
# shellcheck source=scripts/bibliotheque/lanceur-ancien.sh
source "$racine/scripts/bibliotheque/lanceur-ancien.sh"

lanceur_ancien=$(lanceur_ancien "$commit_ancien") || exit 1

travail=$(mktemp -d /tmp/kavri-deploiement.XXXXXX)
chmod 755 "$travail"  # nginx's workers read the published tree
trap 'bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx"; rm -rf "$travail"' EXIT
source=$travail/source
srv=$travail/srv
mkdir -p "$source/bin" "$source/Data"
# deployer reads only a key that its owner alone may read.
cle=$travail/cle
install -m 600 "$racine/tests/e2e/cle-essai.prive" "$cle"

# A tiny game: each release changes one file.
echo "jeu" >"$source/bin/jeu"
publier_version() {  # publier_version VERSION [OPTIONS...]
  local version=$1
  shift
  echo "contenu de la version $version" >"$source/Data/version.txt"
  publieur publier --jeu "$source" --sortie "$srv" --version "$version" --cle "$cle" --exe bin/jeu "$@"
}
deployer() {  # deployer PERCENT
  publieur deployer --sortie "$srv" --cle "$cle" --part "$1"
}
# kavri-publier, its messages shown only when it fails.
publieur() {
  "$publier" "$@" >"$travail/publier.log" 2>&1 || { cat "$travail/publier.log" >&2; return 1; }
  chmod -R a+rX "$srv"
}
verifier "publication de la version 1" publier_version 1
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --journal "$travail" "$travail/nginx")

# The game folders, one a line with the launcher that runs there:
# "linux DIR", "windows DIR" or "ancien DIR".
dossiers=$travail/dossiers
nouveau_dossier() {  # nouveau_dossier TYPE N
  local d=$travail/joueurs/$1-$2
  mkdir -p "$d"
  printf 'url=%ssrv\r\n' "$url" >"$d/kavri-launcher.ini"
  printf 'fr\r\n' >"$d/Langue.txt"
  echo "$1 $d" >>"$dossiers"
}
for i in $(seq 1 "$simules"); do nouveau_dossier linux "$i"; done
nouveau_dossier ancien 1
if [ -n "$build_windows" ] && [ -n "$wine" ]; then
  export WINEPREFIX=$build_windows/wine WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # One Wine server for every run, kept a while after the last.
  "$(dirname "$wine")/wineserver" -p20 2>/dev/null || true
  for i in $(seq 1 "$windows"); do nouveau_dossier windows "$i"; done
else
  echo "  (launchers Windows sautés : pas de BUILD_WINDOWS ou pas de Wine)"
fi

# Runs one launcher in its folder, its output and status kept there.
executer_un() {  # executer_un TYPE DIR
  case $1 in
    linux) timeout 60 "$build_linux/tests/e2e/KavriLauncher-essai" -console -dossier "$2" ;;
    ancien) timeout 60 "$lanceur_ancien" -console -dossier "$2" ;;
    windows) timeout 120 "$wine" "$build_windows/tests/e2e/KavriLauncher-essai.exe" -console -dossier "Z:${2//\//\\}" ;;
  esac >"$2/sortie.txt" 2>&1
  echo $? >"$2/statut"
}
export -f executer_un
export build_linux build_windows lanceur_ancien wine
# Every launcher once, side by side.
tour() { xargs -P "$taches" -n 2 bash -c 'executer_un "$0" "$1"' <"$dossiers"; }

# What the folders hold after a round: a line of figures (simulated players
# on release 2, the earlier launcher on it, places drawn, failures), then
# the folders whose release does not follow from their place: release 2
# exactly below the highest share given so far (ten-thousandths), since
# raising it only adds players and a launcher on 2 keeps it.
constater() {  # constater PART_MAX PROMUE
  python3 - "$dossiers" "$1" "$2" <<'PY'
import json, sys
dossiers, part_max, promue = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
simules_v2 = echecs = ancien_v2 = places = 0
ecarts = []
for ligne in open(dossiers):
    type_, d = ligne.rstrip("\n").split(" ", 1)
    if open(d + "/statut").read().strip() != "0":
        echecs += 1
        ecarts.append(f"{d} : statut {open(d + '/statut').read().strip()}")
        continue
    etat = json.load(open(d + "/kavri-etat.json"))
    version = etat.get("version")
    contenu = open(d + "/Data/version.txt").read().strip()
    if contenu != f"contenu de la version {version}":
        ecarts.append(f"{d} : version {version} et contenu {contenu!r}")
    if type_ == "ancien":
        ancien_v2 += version == 2
        if "place" in etat:
            ecarts.append(f"{d} : place écrite par le launcher ancien")
        continue
    place = etat.get("place")
    if place is not None:
        places += 1
    if type_ == "linux":
        simules_v2 += version == 2
    attendue = 2 if promue else (2 if place is not None and place < part_max else 1)
    if version != attendue:
        ecarts.append(f"{d} : place {place}, version {version}, {attendue} attendue")
print(simules_v2, ancien_v2, places, echecs)
for e in ecarts[:10]:
    print(e)
PY
}
# Within 4 standard deviations of the binomial law of `simules` draws at `part`.
dans_les_bornes() {  # dans_les_bornes NOMBRE PART
  python3 -c 'import math, sys
n, k, p = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) / 10000
e = 4 * math.sqrt(n * p * (1 - p))
sys.exit(0 if n * p - e <= k <= n * p + e else 1)' "$simules" "$1" "$2"
}

echo "== $simules launchers simulés, $( (grep -c '^windows' "$dossiers" || true) | tr -d '\n') sous Wine et un launcher de $commit_ancien"
debut=$SECONDS
tour
lu=$(constater 0 0)
read -r v2 ancien_v2 places echecs <<<"$(head -1 <<<"$lu")"
verifier "installation de la version 1 : aucun échec ($echecs)" [ "$echecs" = 0 ]
verifier "installation : personne sur la version 2, aucune place tirée sans déploiement" [ "$v2.$places" = "0.0" ]
verifier "installation : chaque dossier tient la version de son état" [ "$(wc -l <<<"$lu")" = 1 ]

verifier "publication de la version 2 pour 1 %" publier_version 2 --part 1
precedent=0 part_max=0
# step: PERCENT PART(ten-thousandths) NAME
for etape in "1 100 1%" "5 500 5%" "0 0 arrêt" "25 2500 25%"; do
  read -r pourcent part nom <<<"$etape"
  [ "$pourcent" = 1 ] || verifier "deployer --part $pourcent" deployer "$pourcent"
  tour
  [ "$part" -gt "$part_max" ] && part_max=$part
  lu=$(constater "$part_max" 0)
  read -r v2 ancien_v2 places echecs <<<"$(head -1 <<<"$lu")"
  echo "  $nom : $v2 sur $simules sur la version 2"
  verifier "$nom : aucun échec ($echecs)" [ "$echecs" = 0 ]
  verifier "$nom : chaque launcher sur la version que dit sa place" [ "$(wc -l <<<"$lu")" = 1 ]
  verifier "$nom : chaque launcher a tiré sa place" [ "$places" = "$(grep -vc '^ancien' "$dossiers")" ]
  verifier "$nom : la part sur la version 2 ne baisse pas ($precedent → $v2)" [ "$v2" -ge "$precedent" ]
  if [ "$part" = 0 ]; then
    verifier "$nom : aucune nouvelle mise à jour" [ "$v2" = "$precedent" ]
  else
    verifier "$nom : $v2 sur $simules dans les bornes de la loi binomiale" dans_les_bornes "$v2" "$part"
  fi
  verifier "$nom : le launcher ancien reste sur la version 1" [ "$ancien_v2" = 0 ]
  [ "$(wc -l <<<"$lu")" = 1 ] || tail -n +2 <<<"$lu"
  precedent=$v2
done

verifier "deployer --part 100 (promotion)" deployer 100
tour
lu=$(constater 10000 1)
read -r v2 ancien_v2 places echecs <<<"$(head -1 <<<"$lu")"
verifier "promotion : aucun échec ($echecs)" [ "$echecs" = 0 ]
verifier "promotion : les $simules simulés sur la version 2" [ "$v2" = "$simules" ]
verifier "promotion : le launcher ancien passe à la version 2" [ "$ancien_v2" = 1 ]
verifier "promotion : chaque dossier sur la version 2" [ "$(wc -l <<<"$lu")" = 1 ]

# A rollback: release 3 with release 1's content, taken by everyone.
revenus() {
  python3 - "$dossiers" <<'PY'
import json, sys
for ligne in open(sys.argv[1]):
    d = ligne.rstrip("\n").split(" ", 1)[1]
    if open(d + "/statut").read().strip() != "0" or json.load(open(d + "/kavri-etat.json")).get("version") != 3 \
            or open(d + "/Data/version.txt").read().strip() != "contenu de la version 1":
        sys.exit(1)
PY
}
verifier "revenir --version 1" publieur revenir --sortie "$srv" --cle "$cle" --version 1
tour
verifier "retour : chaque dossier sur la version 3, au contenu de la version 1" revenus
echo "  $(( SECONDS - debut )) s pour les $(wc -l <"$dossiers") dossiers et leurs 7 tours"

# The outcome reports read back from nginx's log: every run of a launcher of
# today (the earlier one sends none) in each of the 7 rounds, all successful,
# and those of the 5 % round with the share they saw. Each launcher waits
# for its report before it exits; nginx may log the last ones just after.
journal=$travail/nginx/acces.log
runs=$(( $(grep -vc '^ancien' "$dossiers") * 7 ))
fin=$((SECONDS + 20))
until [ "$(grep -c 'kavri-bilan?' "$journal")" -ge "$runs" ] || [ "$SECONDS" -ge "$fin" ]; do sleep 0.05; done
resume=$("$publier" bilan --graphe "$travail/deploiement.svg" "$journal")
sed 's/^/   /' <<<"$resume"
verifier "bilan : $runs exécutions, toutes réussies" grep -qxF "total : $runs exécution(s), $runs réussie(s) (100.0 %)" <<<"$resume"
verifier "bilan : la part de 5 % vue par chaque launcher de ce tour" \
  [ "$(grep -c 'kavri-bilan?[^ ]*[?&]part=500[& ]' "$journal")" = "$(grep -vc '^ancien' "$dossiers")" ]
verifier "bilan : le graphe écrit" grep -q '</svg>' "$travail/deploiement.svg"
[ -z "${KAVRI_GRAPHE_DEPLOIEMENT:-}" ] || cp "$travail/deploiement.svg" "$KAVRI_GRAPHE_DEPLOIEMENT"
bilan
