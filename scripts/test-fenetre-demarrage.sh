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
# Usage: test-fenetre-demarrage.sh BUILD_WINDOWS
set -euo pipefail
build=$(realpath "${1:?Windows build folder}")
lanceur=$build/tests/fenetre/KavriLauncher.exe
fenetre_test=$build/tests/kavri-fenetre-test.exe
garde_test=$build/tests/kavri-garde-test.exe
for f in "$lanceur" "$fenetre_test" "$garde_test" "$build/tests/faux-powershell/powershell.exe"; do
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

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

# A display of our own: the first free one from KAVRI_XVFB_PREMIER on.
premier=${KAVRI_XVFB_PREMIER:-151}
for ((n = premier; n < premier + 40; n++)); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$travail/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    export DISPLAY=":$n"
    break
  fi
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { echo "no free X display" >&2; exit 1; }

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

echecs=0
cas=""
echouer() {
  echo "FAILED [$cas]: $*" >&2
  echecs=$((echecs + 1))
}
# Polls `commande` every 100 ms for at most `secondes`.
attendre_que() {
  local secondes=$1
  shift
  local limite=$((SECONDS + secondes))
  until "$@"; do
    ((SECONDS < limite)) || return 1
    sleep 0.1
  done
}
# The windows titled "Kavri Morvane": the launcher's own (800 x 470), once
# start-up has gone on to it, and the message boxes.
fenetres_kavri() { xdotool search --name '^Kavri Morvane$' 2>/dev/null || true; }
est_fenetre_lanceur() { [[ $(xwininfo -id "$1" 2>/dev/null) == *"Width: 800"*"Height: 470"* ]]; }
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
  if ! attendre_que 30 il_y_a_boites 1; then
    echouer "no first-run question"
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
# Closes the box that the second launcher shows beside the first one's
# question, within `secondes`; $ms: when it was found, since $debut.
fermer_information() {
  if ! attendre_que "$1" il_y_a_boites 2; then
    echouer "no information box"
    return 1
  fi
  ms=$((($(date +%s%N) - debut) / 1000000))
  repondre "$(boites | grep -vx "$boite" | head -1)" Return
}
attendu_script() {
  local cible=$1 dossier=$2
  printf '%s' "\$b=[Environment]::GetFolderPath('Desktop');\$l=Join-Path \$b 'Kavri Morvane.lnk';\$s=(New-Object -ComObject WScript.Shell).CreateShortcut(\$l);if((Test-Path -LiteralPath \$l) -and \$s.TargetPath -and (\$s.TargetPath -ne '$cible')){exit};\$s.TargetPath='$cible';\$s.WorkingDirectory='$dossier';\$s.Save()"
}
verifier_script() {
  if [ "$(cat "$sortie_ps" 2>/dev/null)" != "$(attendu_script "$1" "$2")" ]; then
    echouer "shortcut script: $(cat "$sortie_ps" 2>/dev/null || echo none)"
  fi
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
    debut=$(date +%s%N)
    demarrer "$second"
    fermer_information 30
    finit_bien "$pid" 20 "status of the second launcher"
    liberer_premier
  fi
}

# With -attendre, the second waits for the first, which ends after 2 s, then
# starts up (its folder holds an installation: no question).
cas_attendre() {
  preparer attendre
  if premier_a_la_question; then
    second_lanceur
    echo '{}' >"$(dirname "$second")/kavri-etat.json"
    demarrer "$second" -attendre
    pid_second=$pid
    # The first launcher's life lasts 2 s more: the scenario, not a synchronisation.
    sleep 2
    fini "$pid_second" && echouer "the second did not wait"
    fenetre_ouverte && echouer "the second started up while the first ran"
    liberer_premier
    # Counted from the first's end, not from the start: cancelling the first
    # one's question may take a few tries on a loaded machine.
    fin_premier=$(date +%s%N)
    if attendre_que 30 fenetre_ouverte; then
      ms=$((($(date +%s%N) - fin_premier) / 1000000))
      ((ms < 10000)) || echouer "started up $ms ms after the first ended"
      passe_a_la_fenetre "the second"
    else
      echouer "the second did not start up"
    fi
    finit_bien "$pid_second" 30 "status of the second launcher"
  fi
}

# With -attendre and a first launcher that never ends: about 15 s, then the
# information box.
cas_jamais() {
  preparer jamais
  if premier_a_la_question; then
    second_lanceur
    debut=$(date +%s%N)
    demarrer "$second" -attendre
    if fermer_information 40; then
      ((ms >= 14500 && ms < 25000)) || echouer "information box after $ms ms"
    fi
    finit_bien "$pid" 20 "status of the second launcher"
    liberer_premier
  fi
}

# --- Single instance: the guard held by a frozen launcher, whose window's
# thread never reads its messages. Nothing waits for that window: a plain
# start ends at once, one with -attendre after the guard's wait. Both run
# side by side; each must end, with status 0, between its two times.
cas_figee() {
  preparer figee
  demarrer_aide "$garde_test" garde-prise figee
  # name | arguments | earliest and latest end, in ms from the start
  local -a table=(
    "simple||0|20000"
    "attendre|-attendre|14500|45000"
  )
  local ligne nom arguments tot tard debut maintenant en_cours
  local -A pid_de tot_de tard_de fin_de
  debut=$(date +%s%N)
  for ligne in "${table[@]}"; do
    IFS='|' read -r nom arguments tot tard <<<"$ligne"
    mkdir -p "$travail/figee/$nom"
    cp "$lanceur" "$travail/figee/$nom/KavriLauncher.exe"
    cas=figee-$nom
    demarrer "$travail/figee/$nom/KavriLauncher.exe" ${arguments:+"$arguments"}
    pid_de[$nom]=$pid tot_de[$nom]=$tot tard_de[$nom]=$tard
  done
  # Each end is seen within 100 ms, whichever comes first.
  while :; do
    en_cours=0
    maintenant=$((($(date +%s%N) - debut) / 1000000))
    for nom in "${!pid_de[@]}"; do
      [ -n "${fin_de[$nom]:-}" ] && continue
      if fini "${pid_de[$nom]}"; then
        fin_de[$nom]=$maintenant
      elif ((maintenant > tard_de[$nom])); then
        fin_de[$nom]=jamais
        kill "${pid_de[$nom]}" 2>/dev/null
      else
        en_cours=1
      fi
    done
    ((en_cours)) || break
    sleep 0.1
  done
  for nom in "${!pid_de[@]}"; do
    cas=figee-$nom
    statut=0
    wait "${pid_de[$nom]}" 2>/dev/null || statut=$?
    if [ "${fin_de[$nom]}" = jamais ]; then
      echouer "still running after ${tard_de[$nom]} ms"
    elif ((fin_de[$nom] < tot_de[$nom])); then
      echouer "ended after ${fin_de[$nom]} ms, before ${tot_de[$nom]} ms"
    elif [ "$statut" != 0 ]; then
      echouer "status $statut"
    fi
  done
  touch "$travail/garde-liberee"
  statut_fin "$pid_aide" 30
  rm -f "$travail/garde-liberee"
}

# KAVRI_CAS (names separated by commas) runs only those cases.
for c in non annuler oui repli ouvert restaurer information attendre jamais figee; do
  [ -z "${KAVRI_CAS:-}" ] || [[ ",$KAVRI_CAS," == *",$c,"* ]] || continue
  "cas_$c" || true
done

if [ "$echecs" -ne 0 ]; then
  echo "window start-up: $echecs failure(s)" >&2
  exit 1
fi
echo "window start-up: all cases passed"
