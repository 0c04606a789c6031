# Sourced, not run: the launcher's window under Wine on a virtual X display,
# what the window tests (tests/fenetre.sh, tests/fenetre-demarrage.sh) and
# the demo's screenshot share.
#   xvfb_demarrer JOURNAL                   Xvfb on a display it picks itself: $xvfb_pid, DISPLAY
#   fenetre_demarrer TRAVAIL PREFIXE_WINE   Xvfb on a free display, Wine ready
#   fenetre_arreter                         stops what fenetre_demarrer and lancer_fenetre started
#   lancer_fenetre EXE ARGUMENTS...         starts the launcher; its pid in $pid_lanceur
#   attendre_fenetre DELAI                  the launcher's main window in $fenetre
#   capturer [FICHIER]                      a screenshot of the window (PPM; .png for PNG)
#   couleur X Y RRGGBB [TOLERANCE]          the pixel of the last screenshot, within the tolerance
#   pixels X0 Y0 X1 Y1 RRGGBB [TOLERANCE]   how many pixels of a rectangle (X1, Y1 excluded) have that colour
#   attendre_que DELAI COMMANDE...          until the command succeeds, at most DELAI seconds
#   fenetre_prete                           "Le jeu est à jour." shown: Play in gold, the track full
#   fermer_fenetre                          Alt+F4 to the window, as a player closes it
#   lanceur_fini                            the last launcher started has ended
#   fenetres_kavri                          the windows titled "Kavri Morvane"
#   est_fenetre_lanceur ID                  that window is the launcher's own (its size is the layout's)
#   centre CADRE, dans CADRE DX DY          "X Y": the middle of a rectangle of the layout, a point inside it
#   mettre_a_l_echelle DPI                  every rectangle of the layout as the window draws it at DPI
#   ech N                                   a figure of the layout at that DPI
# Coordinates are those of the window's client area. Its layout comes from
# the launcher's own header: each rectangle `cadreNom` there is an array
# cadreNom=(LEFT TOP RIGHT BOTTOM) here, right and bottom excluded, at 96
# DPI until mettre_a_l_echelle scales them; each length `nom` there is a
# variable here, at 96 DPI always (ech scales it).

disposition=$(dirname "${BASH_SOURCE[0]}")/../../launcher/cmd/KavriLauncher/fenetre/disposition.hpp
# The layout's own figures stay in disposition_96, "NAME LEFT TOP RIGHT BOTTOM" a line.
disposition_96=""
while IFS= read -r ligne; do
  if [[ $ligne =~ ^inline\ constexpr\ Cadre\ (cadre[A-Za-z]+)\{(-?[0-9]+),\ (-?[0-9]+),\ (-?[0-9]+),\ (-?[0-9]+)\}\; ]]; then
    declare -ga "${BASH_REMATCH[1]}=(${BASH_REMATCH[*]:2})"
    disposition_96+="${BASH_REMATCH[*]:1}"$'\n'
  elif [[ $ligne =~ ^inline\ constexpr\ std::int32_t\ ([A-Za-z]+)\ =\ ([0-9]+)\; ]]; then
    declare -g "${BASH_REMATCH[1]}=${BASH_REMATCH[2]}"
  fi
done <"$disposition"
[ "${#cadreFenetre[@]}" = 4 ] || { echo "no layout read from $disposition" >&2; return 1; }
unset ligne
# The window draws each figure of the layout in proportion to its DPI,
# rounded to the nearest pixel, a half upwards (the launcher's echelle.hpp).
dpi_fenetre=96
ech() { echo $((($1 * dpi_fenetre + 48) / 96)); }
mettre_a_l_echelle() {
  local nom g h d b
  dpi_fenetre=$1
  while read -r nom g h d b; do
    [ -n "$nom" ] && declare -ga "$nom=($(ech "$g") $(ech "$h") $(ech "$d") $(ech "$b"))"
  done <<<"$disposition_96"
}
centre() {
  local -n c=$1
  echo $(((c[0] + c[2]) / 2)) $(((c[1] + c[3]) / 2))
}
dans() {
  local -n c=$1
  echo $((c[0] + $2)) $((c[1] + $3))
}

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
# Wine draws the window's solid colours exactly; its gradients and the
# anti-aliased edges of text may be off by a few units per component.
tolerance_fenetre=${KAVRI_TOLERANCE_FENETRE:-6}
# The largest difference per component that the probes have met.
ecart_max=0

# Xvfb itself takes a free display and writes its number once it listens
# (-displayfd): no race with another server starting at the same time. The
# screen holds the window at 144 DPI too.
xvfb_demarrer() {
  local journal=$1 numero=$1.affichage
  rm -f "$numero"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numero" >"$journal" 2>&1 &
  xvfb_pid=$!
  numero_ecrit() { grep -q '^[0-9][0-9]*$' "$numero" 2>/dev/null || ! kill -0 "$xvfb_pid" 2>/dev/null; }
  if attendre_que 10 numero_ecrit && kill -0 "$xvfb_pid" 2>/dev/null; then
    export DISPLAY=:$(head -1 "$numero")
    return 0
  fi
  kill "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  echo "no X display: $(cat "$journal")" >&2
  return 1
}

fenetre_demarrer() {
  fenetre_travail=$1
  export WINEPREFIX=$2 WINEDEBUG=-all
  xvfb_pid=""
  pids_lanceurs=()
  xvfb_demarrer "$fenetre_travail/xvfb.log" || return 1
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # The Python probe of the screenshots, in the working folder.
  cat >"$fenetre_travail/sonde.py" <<'PY'
import sys

def lire(chemin):
    with open(chemin, "rb") as f:
        donnees = f.read()
    champs, pos = [], 0
    while len(champs) < 4:
        while donnees[pos:pos + 1].isspace():
            pos += 1
        if donnees[pos:pos + 1] == b"#":
            pos = donnees.index(b"\n", pos)
            continue
        fin = pos
        while not donnees[fin:fin + 1].isspace():
            fin += 1
        champs.append(donnees[pos:fin])
        pos = fin
    assert champs[0] == b"P6", "PPM P6 expected"
    largeur, hauteur, maxval = int(champs[1]), int(champs[2]), int(champs[3])
    octets = 1 if maxval < 256 else 2
    pixels = donnees[pos + 1:]

    def pixel(x, y):
        i = (y * largeur + x) * 3 * octets
        if octets == 1:
            return tuple(pixels[i:i + 3])
        return tuple(pixels[i + 2 * k] for k in range(3))  # the high byte
    return largeur, hauteur, pixel

def rgb(texte):
    return tuple(int(texte[k:k + 2], 16) for k in (0, 2, 4))

commande, chemin = sys.argv[1], sys.argv[2]
largeur, hauteur, pixel = lire(chemin)
if commande == "point":
    x, y, attendu, tol = int(sys.argv[3]), int(sys.argv[4]), rgb(sys.argv[5]), int(sys.argv[6])
    vu = pixel(x, y)
    ecart = max(abs(a - b) for a, b in zip(vu, attendu))
    print("%02X%02X%02X %d" % (vu + (ecart,)))
    sys.exit(0 if ecart <= tol else 1)
if commande == "compte":
    x0, y0, x1, y1 = map(int, sys.argv[3:7])
    attendu, tol = rgb(sys.argv[7]), int(sys.argv[8])
    print(sum(1 for y in range(y0, y1) for x in range(x0, x1)
              if max(abs(a - b) for a, b in zip(pixel(x, y), attendu)) <= tol))
if commande == "taille":
    print(largeur, hauteur)
if commande == "differents":
    _, _, autre = lire(sys.argv[3])
    x0, y0, x1, y1 = map(int, sys.argv[4:8])
    print(sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixel(x, y) != autre(x, y)))
PY
}

fenetre_arreter() {
  local p
  for p in "${pids_lanceurs[@]}"; do kill "$p" 2>/dev/null; done
  # Only the Wine processes of this prefix: the launchers, the games they started.
  [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  pids_lanceurs=()
}

attendre_que() {
  local fin=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$fin" ] && return 1
    sleep 0.2
  done
}

lancer_fenetre() {
  "$wine" "$@" >>"$fenetre_travail/lanceur.log" 2>&1 &
  pid_lanceur=$!
  pids_lanceurs+=("$pid_lanceur")
}

# The windows titled "Kavri Morvane": the window and its message boxes.
fenetres_kavri() { xdotool search --name '^Kavri Morvane$' 2>/dev/null || true; }
taille_x() { xwininfo -id "$1" 2>/dev/null | awk '/Width:/ { l = $2 } /Height:/ { h = $2 } END { print l "x" h }'; }
est_fenetre_lanceur() { [ "$(taille_x "$1")" = "${cadreFenetre[2]}x${cadreFenetre[3]}" ]; }
visible() { [[ $(xwininfo -id "$1" 2>/dev/null) == *"Map State: IsViewable"* ]]; }
trouver_fenetre() {
  local id
  for id in $(fenetres_kavri); do
    if est_fenetre_lanceur "$id" && visible "$id"; then
      fenetre=$id
      return 0
    fi
  done
  return 1
}
attendre_fenetre() { fenetre=""; attendre_que "$1" trouver_fenetre; }
# A window of that title other than the main one: a message box.
trouver_boite() {
  local id
  for id in $(fenetres_kavri); do
    if [ "$id" != "$fenetre" ] && visible "$id"; then
      boite_x=$id
      return 0
    fi
  done
  return 1
}

capturer() {
  local fichier=${1:-$fenetre_travail/ecran.ppm}
  # Without a window, import would wait for a click on the screen.
  [ -n "${fenetre:-}" ] || return 1
  case $fichier in
    *.png) import -window "$fenetre" "png:$fichier" 2>/dev/null ;;
    *) import -window "$fenetre" "ppm:$fichier" 2>/dev/null ;;
  esac
}
couleur() {
  local vu ecart
  read -r vu ecart < <(python3 "$fenetre_travail/sonde.py" point "$fenetre_travail/ecran.ppm" "$1" "$2" "$3" 255)
  [ -n "$ecart" ] || return 1
  derniere_couleur=$vu
  [ "$ecart" -le "${4:-$tolerance_fenetre}" ] || return 1
  [ "$ecart" -gt "$ecart_max" ] && ecart_max=$ecart
  return 0
}
pixels() {
  python3 "$fenetre_travail/sonde.py" compte "$fenetre_travail/ecran.ppm" "$1" "$2" "$3" "$4" "$5" "${6:-$tolerance_fenetre}"
}
# A fresh screenshot whose pixel (X, Y) has the colour.
capture_montre() { capturer && couleur "$@"; }
cliquer() { xdotool mousemove --window "$fenetre" "$1" "$2" click 1; }
# Play drawn in gold and the track full: the final state of an update run
# ("Le jeu est à jour.", 1 of 1) with the game present.
fenetre_prete() {
  capturer && couleur $(dans cadreJouer 15 10) E7B95A && couleur $((cadrePiste[2] - 5)) "${cadrePiste[1]}" F7D58C
}
fermer_fenetre() {
  xdotool windowfocus "$fenetre" 2>/dev/null
  xdotool key --window "$fenetre" alt+F4
}
lanceur_fini() { ! kill -0 "$pid_lanceur" 2>/dev/null; }
