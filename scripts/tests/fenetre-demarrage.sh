#!/usr/bin/env bash
# The window road's start of the Windows launcher, with real processes under
# Wine on a virtual X display of its own: the first-run question answered
# with the keyboard (Yes, No, Cancel, the fallback folder, a launcher already
# running in the default folder) and the single-instance guard between two
# launchers (the other window restored, the information box, -attendre, a frozen
# launcher).
#
# The launcher tested is build/tests/fenetre/KavriLauncher.exe, whose update
# server is a closed port on loopback; a test double of powershell.exe comes
# first in PATH and writes down the shortcut script it is given. The system
# drive C: of the test's Wine prefix is mapped to a temporary folder that
# links to the prefix's own Windows folders (Wine gives every process the
# system drive C:, whatever its parent's environment says).
#
# Usage: scripts/tests/fenetre-demarrage.sh BUILD_WINDOWS
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/bibliotheque/fenetre-commun.sh
source "$racine/scripts/bibliotheque/fenetre-commun.sh"
# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"
build=$(realpath "${1:?Windows build folder}")
lanceur=$build/tests/fenetre/KavriLauncher.exe
fenetre_test=$build/tests/kavri-fenetre-test.exe
garde_test=$build/tests/kavri-garde-test.exe
for f in "$lanceur" "$fenetre_test" "$garde_test" "$build/tests/faux-powershell/powershell.exe"; do
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done

# Its own prefix beside the build folder, out of the import check's way.
export WINEPREFIX=$(dirname "$build")/wine-fenetre WINEDEBUG=-all
travail=$(mktemp -d)
xvfb_pid=""
fin() {
  set +e
  # Every process of this prefix, then the display.
  "$wineserver" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -d "$WINEPREFIX/drive_c" ] && ln -sfn ../drive_c "$WINEPREFIX/dosdevices/c:"
  rm -rf "$travail"
}
trap fin EXIT
trap 'exit 1' INT TERM HUP

xvfb_demarrer "$travail/xvfb.log" || exit 1

mkdir -p "$WINEPREFIX"
# A run cut short may have left C: mapped elsewhere.
[ -d "$WINEPREFIX/drive_c" ] && ln -sfn ../drive_c "$WINEPREFIX/dosdevices/c:"
timeout 180 "$wine" wineboot --init >/dev/null 2>&1 || true
timeout 60 "$wineserver" -w || true
systeme=$travail/c
mkdir -p "$systeme"
[ -d "$WINEPREFIX/drive_c/windows" ] || { echo "no Wine prefix in $WINEPREFIX" >&2; exit 1; }
for f in "$WINEPREFIX"/drive_c/*; do ln -s "$f" "$systeme/"; done
ln -sfn "$systeme" "$WINEPREFIX/dosdevices/c:"
defaut=$systeme/Kavri\ Morvane
profil_unix=$WINEPREFIX/drive_c/users/$(id -un)

windows() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPATH
WINEPATH=$(windows "$build/tests/faux-powershell")
sortie_ps=$travail/script-powershell.txt
export KAVRI_FAUX_POWERSHELL_SORTIE
KAVRI_FAUX_POWERSHELL_SORTIE=$(windows "$sortie_ps")

cas=""
echouer() { rate "[$cas] $*"; }
# The launcher's own window is there (shown or not yet): start-up has gone on
# to it; every other window of that title is a message box.
boites() {
  local id
  for id in $(fenetres_kavri); do est_fenetre_lanceur "$id" || echo "$id"; done
}
fenetre_ouverte() {
  local id
  for id in $(fenetres_kavri); do est_fenetre_lanceur "$id" && return 0; done
  return 1
}
# Start-up goes on to the launcher's window, which is then closed as a
# player closes it, so that the launcher ends.
passe_a_la_fenetre() {
  local id
  if ! attendre_que 30 fenetre_ouverte; then
    echouer "$1: start-up did not go on to the window"
    return 1
  fi
  for id in $(fenetres_kavri); do est_fenetre_lanceur "$id" && repondre "$id" alt+F4; done
  return 0
}
nombre_boites() { boites | grep -c . || true; }
il_y_a_boites() { [ "$(nombre_boites)" -ge "$1" ]; }
# Presses `touche` in the message box `id`.
repondre() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --window "$1" "$2" 2>/dev/null
}
fini() { ! kill -0 "$1" 2>/dev/null; }
tourne() { kill -0 "$1" 2>/dev/null; }
ferme() { ! xwininfo -id "$1" >/dev/null 2>&1; }
# Answers the first-run question `id` with `touche`, again every 2 s while
# the box stays (at most 20 s): a key that reaches the box before its dialog
# reads the keyboard is lost.
repondre_question() {
  local limite=$((SECONDS + 20))
  while ! ferme "$1" && ((SECONDS < limite)); do
    repondre "$1" "$2"
    attendre_que 2 ferme "$1" && return 0
  done
}
# Puts into $statut the exit status of the background process `pid`, which
# must end within `secondes` ("timeout" when it did not: it is stopped).
statut_fin() {
  local pid=$1 secondes=$2
  statut=0
  if ! attendre_que "$secondes" fini "$pid"; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    statut=timeout
    return 0
  fi
  wait "$pid" || statut=$?
}
# Fails the case unless `pid` ends with status 0 within `secondes`.
finit_bien() {
  statut_fin "$1" "$2"
  [ "$statut" = 0 ] || echouer "$3: status $statut"
}
# Starts the launcher `exe` with its arguments in the background; its
# streams go to $travail/$cas.out and .err, its pid to $pid.
demarrer() {
  (cd "$(dirname "$1")" && exec "$wine" "$@") >"$travail/$cas.out" 2>"$travail/$cas.err" &
  pid=$!
}
# A download folder holding a copy of the launcher: $telech, $exe.
preparer() {
  cas=$1
  telech=$travail/$cas/Téléchargements
  mkdir -p "$telech"
  cp "$lanceur" "$telech/KavriLauncher.exe"
  exe=$telech/KavriLauncher.exe
  rm -f "$sortie_ps"
  rm -rf "$defaut"
}
# The first launcher of a case, stopped at its first-run question: $pid, $boite.
premier_a_la_question() {
  demarrer "$exe"
  pid_premier=$pid
  # A loaded machine may take long to start a Wine process: the bound only
  # keeps a broken launcher from hanging the test.
  if ! attendre_que 60 il_y_a_boites 1; then
    local etat="still running"
    fini "$pid_premier" && etat="ended"
    echouer "no first-run question (the launcher $etat; windows: $(fenetres_kavri | tr '\n' ' ')): $(tail -c 600 "$travail/$cas.err" 2>/dev/null)"
    return 1
  fi
  boite=$(boites | head -1)
}
# Starts the test program `outil` with the folder $travail and any further
# arguments; it signals ready by the file `pret` there: $pid_aide.
demarrer_aide() {
  (cd "$travail" && exec "$wine" "$1" "$(windows "$travail")" "${@:3}") >/dev/null 2>&1 &
  pid_aide=$!
  attendre_que 30 test -e "$travail/$2" || echouer "$(basename "$1") not ready"
  rm -f "$travail/$2"
}
# A second launcher in a folder of its own: $second.
second_lanceur() {
  mkdir -p "$travail/$cas/second"
  second=$travail/$cas/second/KavriLauncher.exe
  cp "$lanceur" "$second"
}
# The first launcher's question cancelled: it ends and releases the guard.
liberer_premier() {
  repondre_question "$boite" Escape
  statut_fin "$pid_premier" 30
}
# Closes the box that another launcher shows beside the first one's
# question, within `secondes`.
fermer_information() {
  if ! attendre_que "$1" il_y_a_boites 2; then
    echouer "no information box"
    return 1
  fi
  repondre "$(boites | grep -vx "$boite" | head -1)" Return
}
# A plain launcher started after the one under test, while the first holds
# the guard: it shows the information box, closed at once, and ends. The one
# under test is then expected to have outlasted it.
temoin_passe() {
  local cas_teste=$cas pid_temoin
  cas=$cas_teste-temoin
  mkdir -p "$travail/$cas_teste/temoin"
  cp "$lanceur" "$travail/$cas_teste/temoin/KavriLauncher.exe"
  demarrer "$travail/$cas_teste/temoin/KavriLauncher.exe"
  pid_temoin=$pid
  fermer_information 30
  finit_bien "$pid_temoin" 20 "status of the plain launcher"
  cas=$cas_teste
}
# The shortcut made points at `cible` and starts in `dossier` (the script's
# exact text is the unit tests' business).
verifier_script() {
  local script
  script=$(cat "$sortie_ps" 2>/dev/null) || { echouer "no shortcut script"; return; }
  [[ "$script" == *"\$s.TargetPath='$1';"* ]] || echouer "shortcut target, not $1: $script"
  [[ "$script" == *"\$s.WorkingDirectory='$2';"* ]] || echouer "shortcut folder, not $2: $script"
}

# --- First run: No installs here.
cas_non() {
  preparer non
  if premier_a_la_question; then
    repondre_question "$boite" n
    passe_a_la_fenetre "the launcher"
    finit_bien "$pid_premier" 30 "status of the launcher"
    [ "$(cat "$telech/Langue.txt" 2>/dev/null)" = $'en\r' ] || echouer "Langue.txt here"
    verifier_script "$(windows "$exe")" "$(windows "$telech")"
    [ -e "$defaut" ] && echouer "default folder created"
  fi
}

# --- First run: Cancel writes nothing.
cas_annuler() {
  preparer annuler
  if premier_a_la_question; then
    repondre_question "$boite" Escape
    finit_bien "$pid_premier" 30 "status of the launcher"
    [ "$(ls -A "$telech")" = KavriLauncher.exe ] || echouer "files written here: $(ls -A "$telech")"
    [ -e "$defaut" ] && echouer "default folder created"
    [ -e "$sortie_ps" ] && echouer "shortcut made"
    fenetre_ouverte && echouer "start-up went on"
  fi
}

# --- First run: Yes copies the launcher into C:\Kavri Morvane and starts the
# copy with -attendre. A holder of the guard keeps the copy waiting while
# its command line is read.
cas_oui() {
  preparer oui
  if premier_a_la_question; then
    demarrer_aide "$garde_test" garde-prise
    repondre_question "$boite" y
    finit_bien "$pid_premier" 30 "status of the first launcher"
    cmp -s "$lanceur" "$defaut/KavriLauncher.exe" || echouer "no copy in the default folder"
    [ "$(cat "$defaut/Langue.txt" 2>/dev/null)" = $'en\r' ] || echouer "Langue.txt in the default folder"
    [ -e "$telech/Langue.txt" ] && echouer "Langue.txt here"
    verifier_script 'C:\Kavri Morvane\KavriLauncher.exe' 'C:\Kavri Morvane'
    copie_lancee() { ps -eo pid=,args= | grep -aE '^ *[0-9]+ "?C:\\Kavri Morvane\\KavriLauncher\.exe' >"$travail/copie.ps"; }
    if attendre_que 20 copie_lancee; then
      ligne=$(sed -E 's/^ *[0-9]+ //' "$travail/copie.ps" | head -1)
      [[ "$ligne" =~ ^\"?C:\\Kavri\ Morvane\\KavriLauncher\.exe\"?\ -attendre$ ]] || echouer "the copy's command line: $ligne"
      pid_copie=$(awk '{print $1; exit}' "$travail/copie.ps")
      # Released, the copy takes the guard and, in the default folder, goes on
      # without a question, refreshing its shortcut.
      rm -f "$sortie_ps"
      touch "$travail/garde-liberee"
      passe_a_la_fenetre "the copy"
      attendre_que 30 fini "$pid_copie" || echouer "the copy did not end"
      verifier_script 'C:\Kavri Morvane\KavriLauncher.exe' 'C:\Kavri Morvane'
      [ "$(nombre_boites)" = 0 ] || echouer "the copy asked again"
    else
      echouer "the copy was not started"
      touch "$travail/garde-liberee"
    fi
    statut_fin "$pid_aide" 30
    rm -f "$travail/garde-liberee"
  fi
}

# --- First run: the default folder cannot be created (a file has its name), so
# the copy goes into the profile folder; started there, it asks again, and
# Yes finds that it already is that file.
cas_repli() {
  preparer repli
  echo >"$defaut"
  repli=$profil_unix/Kavri\ Morvane
  rm -rf "$repli"
  if premier_a_la_question; then
    repondre_question "$boite" y
    finit_bien "$pid_premier" 30 "status of the first launcher"
    cmp -s "$lanceur" "$repli/KavriLauncher.exe" || echouer "no copy in the profile folder"
    [ -e "$repli/Langue.txt" ] || echouer "Langue.txt in the profile folder"
    copie_question() { il_y_a_boites 1 && ps -eo args= | grep -aq 'Kavri Morvane\\KavriLauncher\.exe'; }
    if attendre_que 30 copie_question; then
      rm -f "$sortie_ps"
      repondre "$(boites | head -1)" y
      attendre_que 30 test -e "$sortie_ps" || echouer "the copy made no shortcut"
      grep -q "users\\\\$(id -un)\\\\Kavri Morvane\\\\KavriLauncher.exe'" "$sortie_ps" || echouer "shortcut: $(cat "$sortie_ps")"
      passe_a_la_fenetre "the copy"
      copie_finie() { ! ps -eo args= | grep -aq 'Kavri Morvane\\KavriLauncher\.exe'; }
      attendre_que 30 copie_finie || echouer "the copy did not end"
    else
      echouer "the copy did not ask"
    fi
  fi
  rm -rf "$repli" "$defaut"
}

# --- First run: Yes while a launcher runs from the default folder: its file
# cannot be written, the "already open" box, nothing copied.
cas_ouvert() {
  preparer ouvert
  mkdir -p "$defaut"
  cp "$build/tests/kavri-attente.exe" "$defaut/KavriLauncher.exe"
  (cd "$defaut" && exec "$wine" 'C:\Kavri Morvane\KavriLauncher.exe' arreter) >/dev/null 2>&1 &
  pid_occupant=$!
  occupant_lance() { ps -eo args= | grep -aq '^C:\\Kavri Morvane\\KavriLauncher\.exe arreter'; }
  attendre_que 30 occupant_lance || echouer "the running launcher did not start"
  if premier_a_la_question; then
    repondre_question "$boite" y
    autre_boite() { boites | grep -vqx "$boite"; }
    if attendre_que 30 autre_boite; then
      repondre "$(boites | grep -vx "$boite" | head -1)" Return
    else
      echouer "no error box"
    fi
    finit_bien "$pid_premier" 30 "status of the launcher"
    cmp -s "$build/tests/kavri-attente.exe" "$defaut/KavriLauncher.exe" || echouer "the running launcher was overwritten"
    [ -e "$defaut/Langue.txt" ] && echouer "Langue.txt written"
  fi
  touch "$defaut/arreter"
  statut_fin "$pid_occupant" 30
}

# --- Single instance: a launcher whose first-run question is open holds the guard.
# A second launcher restores the other's window and ends at once.
cas_restaurer() {
  preparer restaurer
  if premier_a_la_question; then
    demarrer_aide "$fenetre_test" fenetre-prete
    second_lanceur
    demarrer "$second"
    finit_bien "$pid" 20 "status of the second launcher"
    attendre_que 10 test -e "$travail/fenetre-restauree" || echouer "window not restored"
    [ "$(nombre_boites)" = 1 ] || echouer "a box was shown"
    statut_fin "$pid_aide" 10
    liberer_premier
  fi
}

# Without a window of the launcher's class: the information box.
cas_information() {
  preparer information
  if premier_a_la_question; then
    second_lanceur
    demarrer "$second"
    fermer_information 30
    finit_bien "$pid" 20 "status of the second launcher"
    liberer_premier
  fi
}

# With -attendre, the second waits for the first, then starts up once the
# first has ended (its folder holds an installation: no question).
cas_attendre() {
  preparer attendre
  if premier_a_la_question; then
    second_lanceur
    echo '{}' >"$(dirname "$second")/kavri-etat.json"
    demarrer "$second" -attendre
    pid_second=$pid
    temoin_passe
    tourne "$pid_second" || echouer "the second did not wait"
    fenetre_ouverte && echouer "the second started up while the first ran"
    liberer_premier
    if attendre_que 30 fenetre_ouverte; then
      passe_a_la_fenetre "the second"
    else
      echouer "the second did not start up after the first ended"
    fi
    finit_bien "$pid_second" 30 "status of the second launcher"
  fi
}

# With -attendre and a first launcher that never ends: the second outlasts a
# plain launcher, then gives up while the first still runs: the information
# box.
cas_jamais() {
  preparer jamais
  if premier_a_la_question; then
    second_lanceur
    demarrer "$second" -attendre
    pid_second=$pid
    temoin_passe
    tourne "$pid_second" || echouer "the second did not wait"
    [ "$(nombre_boites)" = 1 ] || echouer "the second gave up at once"
    fermer_information 40
    finit_bien "$pid_second" 20 "status of the second launcher"
    tourne "$pid_premier" || echouer "the first ended before the second gave up"
    liberer_premier
  fi
}

# --- Single instance: the guard held by a frozen launcher, whose window's
# thread never reads its messages. Nothing waits for that window: started
# side by side, a plain launcher ends at once, and one with -attendre
# outlasts it, then gives up after the guard's wait, the guard still held;
# both with status 0.
cas_figee() {
  preparer figee
  demarrer_aide "$garde_test" garde-prise figee
  local nom
  local -A pid_de
  for nom in simple attendre; do
    mkdir -p "$travail/figee/$nom"
    cp "$lanceur" "$travail/figee/$nom/KavriLauncher.exe"
    cas=figee-$nom
    if [ "$nom" = attendre ]; then
      demarrer "$travail/figee/$nom/KavriLauncher.exe" -attendre
    else
      demarrer "$travail/figee/$nom/KavriLauncher.exe"
    fi
    pid_de[$nom]=$pid
  done
  cas=figee-simple
  finit_bien "${pid_de[simple]}" 20 "status"
  cas=figee-attendre
  tourne "${pid_de[attendre]}" || echouer "ended with the plain launcher: no wait"
  finit_bien "${pid_de[attendre]}" 45 "status"
  tourne "$pid_aide" || echouer "the guard's holder ended first"
  touch "$travail/garde-liberee"
  statut_fin "$pid_aide" 30
  rm -f "$travail/garde-liberee"
}

# KAVRI_CAS (names separated by commas) runs only those cases.
for c in non annuler oui repli ouvert restaurer information attendre jamais figee; do
  [ -z "${KAVRI_CAS:-}" ] || [[ ",$KAVRI_CAS," == *",$c,"* ]] || continue
  "cas_$c" || true
done

if [ "$rates" -ne 0 ]; then
  echo "window start-up: $rates failure(s)" >&2
  exit 1
fi
echo "window start-up: all cases passed"
