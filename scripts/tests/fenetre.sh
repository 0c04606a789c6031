#!/usr/bin/env bash
# The launcher's window, tested as a player uses it: the real Windows
# executable under Wine on a virtual X display of its own (Xvfb), against
# nginx on loopback serving trees made by kavri-publier. Screenshots are
# probed at points of the window's layout (fenetre-commun.sh reads it from
# the launcher's header); xdotool clicks.
#   scripts/tests/fenetre.sh BUILD_LINUX BUILD_WINDOWS
# The launcher tested is KavriLauncher-essai.exe (the public key of the
# committed test key pair); its game is kavri-attente.exe, which runs until
# the file "fin-jeu" exists in the game folder. The Wine prefix,
# "wine-test-fenetre" beside BUILD_WINDOWS, stays out of the import check's
# way. Every wait is bounded; everything started is stopped on every way out.
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:?Linux build folder}")
build_windows=$(realpath "${2:?Windows build folder}")
publier=$build_linux/outils/kavri-publier
cle=$racine/tests/e2e/cle-essai.prive
# shellcheck source=scripts/bibliotheque/fenetre-commun.sh
source "$racine/scripts/bibliotheque/fenetre-commun.sh"

# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"
# verifier_couleur DESCRIPTION X Y RRGGBB [TOLERANCE], on the last screenshot
verifier_couleur() {
  local d=$1
  shift
  if couleur "$@"; then ok "$d"; else rate "$d (#$derniere_couleur, attendu #$3)"; fi
}

travail=$(mktemp -d /tmp/kavri-fenetre.XXXXXX)
chmod 755 "$travail"  # nginx's workers read the published trees
nettoyer() {
  fenetre_arreter
  bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx-lent"
  bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx"
  rm -rf "$travail"
}
trap nettoyer EXIT
trap 'exit 130' INT TERM

fenetre_demarrer "$travail" "$(dirname "$build_windows")/wine-test-fenetre" || exit 1

echo "== changement de DPI"
# Wine never sends it (its screens share one DPI): the Windows test sends
# it to a window of the launcher's, on this display. Skipped, it would not
# say OK.
dpi_change() {
  "$wine" "$build_windows/tests/kavri_tests.exe" --gtest_filter='EchelleFenetre.*' 2>&1 |
    grep -q '^\[       OK \] EchelleFenetre.ChangementDeDpi'
}
verifier "WM_DPICHANGED : polices, contrôles et fenêtre à la nouvelle échelle" dpi_change

# The game: 16 files of 1 MB and the waiting program.
source=$travail/source
jeu=$travail/jeu
mkdir -p "$source/bin" "$jeu/Data"  # "Data": an installation, no first-run question
cp "$build_windows/tests/kavri-attente.exe" "$source/bin/jeu.exe"
for i in $(seq 1 16); do head -c 1000000 /dev/urandom >"$source/f$i.dat"; done
publier_version() {  # publier_version VERSION [OPTIONS...]
  local version=$1
  shift
  "$publier" publier --jeu "$source" --sortie "$travail/srv" --version "$version" --cle "$cle" \
    --exe bin/jeu.exe --argument fin-jeu "$@" >/dev/null
  chmod -R a+rX "$travail/srv"
}
publier_version 1
# A slow server (each response at 192 KB/s) shows the progress; a fast one
# serves the rest.
url_lente=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --debit 192k "$travail/srv" "$travail/nginx-lent")
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" "$travail/srv" "$travail/nginx")
ecrire_ini() { printf 'url=%s\r\n' "$1" >"$jeu/kavri-launcher.ini"; }
ecrire_ini "$url_lente"
printf 'fr\r\n' >"$jeu/Langue.txt"
lanceur=$travail/lanceur/KavriLauncher-essai.exe
mkdir -p "$travail/lanceur"
cp "$build_windows/tests/e2e/KavriLauncher-essai.exe" "$lanceur"
dossier_jeu="Z:${jeu//\//\\}"

contenu() { (cd "$1" && find . -type f -name '*.dat' -print0 -o -path ./bin/jeu.exe -print0 | sort -z | xargs -0 sha256sum); }
memes_fichiers() { [ "$(contenu "$source")" = "$(contenu "$jeu")" ]; }
journal_contient() { grep -qF -- "$1" "$jeu/kavri-launcher.log" 2>/dev/null; }
# The game, a Wine process of this prefix whose command line names this test's folder.
jeu_tourne() { grep -qs "${travail##*/}.*jeu.exe" /proc/[0-9]*/cmdline; }
etat_version() { grep -q "\"version\":$1," "$jeu/kavri-etat.json" 2>/dev/null; }

# The fixed picture and the panel of a window ready to play, on the last
# screenshot, at the scale the layout's rectangles have (mettre_a_l_echelle).
verifier_image() {
  local q=$1 ecart_pied marge_pied
  verifier_couleur "$q : haut de la première bande du ciel" $(dans cadreBandeHaute 20 0) 141019
  verifier_couleur "$q : bas de la première bande" $((cadreBandeHaute[0] + 20)) $((cadreBandeHaute[3] - 1)) 3B2346
  verifier_couleur "$q : haut de la deuxième bande" $(dans cadreBandeMilieu 20 0) 3B2346
  verifier_couleur "$q : bas de la deuxième bande" $((cadreBandeMilieu[0] + 20)) $((cadreBandeMilieu[3] - 1)) D9733B
  verifier_couleur "$q : haut de la troisième bande" $(dans cadreBandeBasse 5 1) D9733B
  verifier_couleur "$q : soleil #F7C06A" $(((cadreSoleil[0] + cadreSoleil[2]) / 2)) $((cadreSoleil[1] + 10)) F7C06A 0
  # Under the far hills' highest peak, (260, 205), and above the near ones.
  verifier_couleur "$q : collines lointaines #4A263C" "$(ech 260)" "$(ech 240)" 4A263C 0
  # The near hills cover the bottom of the sky from end to end.
  verifier_couleur "$q : collines proches #241624" $(((cadreCiel[0] + cadreCiel[2]) / 2)) $((cadreCiel[3] - 18)) 241624 0
  verifier_couleur "$q : filet d'or, première ligne" $(((cadreFilet[0] + cadreFilet[2]) / 2)) "${cadreFilet[1]}" E7B95A 0
  verifier_couleur "$q : filet d'or, dernière ligne" $(((cadreFilet[0] + cadreFilet[2]) / 2)) $((cadreFilet[3] - 1)) E7B95A 0
  verifier_couleur "$q : panneau #141019 sous le filet" $((cadrePiste[2] + 10)) $((cadreFilet[3] + 10)) 141019 0
  verifier_couleur "$q : Jouer actif #E7B95A" $(dans cadreJouer 15 10) E7B95A 0
  verifier_couleur "$q : Réparer au repos #0D0B12" $(dans cadreReparer 10 8) 0D0B12 0
  # The rounded corners take the panel's colour.
  verifier_couleur "$q : coin de Jouer #141019" "${cadreJouer[0]}" "${cadreJouer[1]}" 141019 0
  verifier "$q : texte d'état en #F1E9DC" [ "$(pixels "${cadreLigneEtat[@]}" F1E9DC)" -gt 30 ]
  verifier "$q : pas de texte d'erreur" [ "$(pixels "${cadreLigneEtat[@]}" E58A7A)" = 0 ]
  verifier "$q : détail en #B3A594" [ "$(pixels "${cadreLigneDetail[@]}" B3A594)" -gt 10 ]
  # The footer, right-aligned, keeps clear of the language box: the gap
  # between them, from 2 pixels above the box to 2 below the footer, shows the
  # panel alone; the footer's last 24 columns hold at least 14 pixels of text.
  ecart_pied=("${cadreLangue[2]}" $((cadreLangue[1] - 2)) "${cadrePied[0]}" $((cadrePied[3] + 2)))
  verifier "$q : pied, écart après la liste des langues, fond seul" \
    [ "$(pixels "${ecart_pied[@]}" 141019 0)" = $(((ecart_pied[2] - ecart_pied[0]) * (ecart_pied[3] - ecart_pied[1]))) ]
  marge_pied=($((cadrePied[2] - 24)) "${cadrePied[1]}" "${cadrePied[2]}" $((cadrePied[3] + 2)))
  verifier "$q : pied, texte contre la marge droite" \
    [ "$(pixels "${marge_pied[@]}" 141019 0)" -lt $((24 * (marge_pied[3] - marge_pied[1]) - 13)) ]
}

# What a screen reader reads of the window: each control's window text,
# through the Windows API (kavri-textes-fenetre), one "ID<tab>TEXT" a line.
textes_lus=$travail/textes.txt
lire_textes() {
  rm -f "$textes_lus"
  "$wine" "$build_windows/tests/kavri-textes-fenetre.exe" "Z:${textes_lus//\//\\}" >/dev/null 2>&1 && [ -s "$textes_lus" ]
}
# verifier_textes WHEN PLAY REPAIR WEBSITE LABEL STATUS DETAIL: the buttons',
# the label's (and the language box's name, the label before it) and the
# status and detail lines' texts.
verifier_textes() {
  local q=$1 attendu
  verifier "$q : textes lus par l'API Windows" lire_textes
  for attendu in "101"$'\t'"$2" "102"$'\t'"$3" "103"$'\t'"$4" "107"$'\t'"$5" "nom-104"$'\t'"$5" \
    "105"$'\t'"$6" "106"$'\t'"$7"; do
    verifier "$q : texte lu « ${attendu/$'\t'/ : } »" grep -qxF -- "$attendu" "$textes_lus"
  done
}

echo "== premier lancement : installation"
lancer_fenetre "$lanceur" -dossier "$dossier_jeu"
verifier "fenêtre de ${cadreFenetre[2]} x ${cadreFenetre[3]} ouverte" attendre_fenetre 30
# During the install: Play disabled, a gold fill on the track, Repair disabled.
verifier "installation : progression en or" attendre_que 30 capture_montre $(dans cadrePiste 4 0) F7D58C
verifier_couleur "installation : Jouer inactif #3A332C" $(dans cadreJouer 15 10) 3A332C
verifier_couleur "installation : piste #3A2C35 au-delà du remplissage" \
  $((cadrePiste[2] - 2)) $((cadrePiste[1] + 7)) 3A2C35
verifier "installation : Réparer inactif (texte #6F6358)" [ "$(pixels "${cadreReparer[@]}" 6F6358)" -gt 10 ]
verifier "installation : \"Le jeu est à jour.\", Jouer actif" attendre_que 90 fenetre_prete
verifier "installation : fichiers identiques" memes_fichiers
capturer
verifier_image "ciel et panneau"
verifier_textes "textes en français" JOUER Réparer "Site web" "Langue :" "Le jeu est à jour." "Version 1"
capturer "$travail/fr.ppm"

echo "== Réparer : la vérification complète"
# Same size, same modification time: only a full check sees the change.
abimer_f3() {
  cp -p "$jeu/f3.dat" "$travail/f3.avant"
  printf 'X' | dd of="$jeu/f3.dat" bs=1 seek=100 conv=notrunc status=none
  touch -r "$travail/f3.avant" "$jeu/f3.dat"
}
abimer_f3
ecrire_ini "$url"
cliquer $(centre cadreReparer)
verifier "réparer : fichier abîmé remplacé" attendre_que 60 memes_fichiers
verifier "réparer : Jouer de nouveau actif" attendre_que 30 fenetre_prete

echo "== langue"
# How many pixels of a rectangle differ from the French picture.
changes() { python3 "$travail/sonde.py" differents "$travail/ecran.ppm" "$travail/fr.ppm" "$@"; }
# The box's list, dropped down: a window of the box's width.
liste_ouverte() {
  local id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    [[ $(taille_x "$id") == $((cadreLangue[2] - cadreLangue[0]))x* ]] && return 0
  done
  return 1
}
reparer_redessine() { capturer && [ "$(changes "${cadreReparer[@]}")" -gt 50 ]; }
cliquer $(centre cadreLangue)
verifier "langue : liste déroulée" attendre_que 10 liste_ouverte
# From "Français" to the next row, "Deutsch".
xdotool key Down Return
verifier "langue : Langue.txt vaut de" attendre_que 10 grep -qx $'de\r' "$jeu/Langue.txt"
verifier "langue : Réparer redessiné" attendre_que 10 reparer_redessine
verifier "langue : libellé « Langue : » redessiné" [ "$(changes "${cadreEtiquetteLangue[@]}")" -gt 20 ]
verifier "langue : Jouer redessiné" [ "$(changes "${cadreJouer[@]}")" -gt 50 ]
verifier "langue : ligne d'état redessinée" [ "$(changes "${cadreLigneEtat[@]}")" -gt 50 ]
verifier "langue : ciel, titre et détail inchangés" \
  bash -c '[ "$1" = 0 ] && [ "$2" = 0 ]' _ "$(changes "${cadreCiel[@]}")" "$(changes "${cadreLigneDetail[@]}")"
verifier_textes "textes en allemand" SPIELEN Reparieren Webseite "Sprache:" "Das Spiel ist aktuell." "Version 1"

echo "== Jouer : le jeu se ferme aussitôt"
touch "$jeu/fin-jeu"
cliquer $(centre cadreJouer)
verifier "jeu fermé : ligne du journal" attendre_que 20 journal_contient "le jeu s'est fermé tout de suite : code 0 (0x0)"
verifier "jeu fermé : boîte de message" attendre_que 10 trouver_boite
verifier "jeu fermé : fenêtre de nouveau visible" visible "$fenetre"
capturer
verifier "jeu fermé : état en #E58A7A" [ "$(pixels "${cadreLigneEtat[@]}" E58A7A)" -gt 30 ]
verifier "jeu fermé : détail en #B3A594" [ "$(pixels "${cadreLigneDetail[@]}" B3A594)" -gt 10 ]
xdotool windowfocus "$boite_x" 2>/dev/null
xdotool key --window "$boite_x" Return
boite_fermee() { ! visible "$boite_x"; }
verifier "jeu fermé : boîte refermée" attendre_que 10 boite_fermee
capturer
verifier_couleur "jeu fermé : Jouer actif" $(dans cadreJouer 15 10) E7B95A 0
verifier "jeu fermé : Réparer actif (texte #F1E9DC)" [ "$(pixels "${cadreReparer[@]}" F1E9DC)" -gt 10 ]

echo "== clavier"
# Which control shows the focus, on a fresh screenshot: a button, the top
# side of its focus ring (clear of the label and of the rounded corners)
# drawn whole; the language box, the picture of it without the focus
# changed (the system's highlight). $travail/sans-focus.ppm is the window
# with the focus on Play.
bande_focus() {  # bande_focus CADRE: "X0 Y0 X1 Y1"
  local -n c=$1
  local haut=$((c[1] + $(ech "$retraitMarqueFocus")))
  echo $((c[0] + $(ech 12))) "$haut" $((c[2] - $(ech 12))) $((haut + $(ech "$epaisseurMarqueFocus")))
}
focus_sur() {  # focus_sur Jouer|Reparer|Site|Langue: that control alone shows the focus
  local bouton bande n
  capturer || return 1
  for bouton in Jouer:141019 Reparer:E7B95A Site:E7B95A; do
    read -ra bande < <(bande_focus "cadre${bouton%:*}")
    n=$(pixels "${bande[@]}" "${bouton#*:}" 0)
    if [ "${bouton%:*}" = "$1" ]; then
      [ "$n" = $(((bande[2] - bande[0]) * (bande[3] - bande[1]))) ] || return 1
    else
      [ "$n" = 0 ] || return 1
    fi
  done
  n=$(python3 "$travail/sonde.py" differents "$travail/ecran.ppm" "$travail/sans-focus.ppm" "${cadreLangue[@]}")
  if [ "$1" = Langue ]; then [ "$n" -gt 100 ]; else [ "$n" = 0 ]; fi
}
reparer_inactif() { capturer && [ "$(pixels "${cadreReparer[@]}" 6F6358)" -gt 10 ]; }
# Play, enabled again after the message box, has the focus the window placed.
capturer "$travail/sans-focus.ppm"
verifier "clavier : focus sur Jouer" focus_sur Jouer
for pas in Tab:Reparer Tab:Site Tab:Langue Tab:Jouer shift+Tab:Langue shift+Tab:Site shift+Tab:Reparer \
  shift+Tab:Jouer; do
  xdotool key "${pas%:*}"
  verifier "clavier : ${pas%:*}, focus sur ${pas#*:}" attendre_que 5 focus_sur "${pas#*:}"
done
# Space and Enter push the focused button. Repair disabled, the focus goes
# to the first enabled control, Website (Play is disabled too), and back to
# Play once the repair is done. The slow server makes the repair last.
ecrire_ini "$url_lente"
for touche in space Return; do
  abimer_f3
  xdotool key Tab
  verifier "clavier, $touche : focus sur Réparer" attendre_que 5 focus_sur Reparer
  xdotool key "$touche"
  verifier "clavier, $touche : Réparer inactif" attendre_que 10 reparer_inactif
  verifier "clavier, $touche : le focus passe à Site web" attendre_que 5 focus_sur Site
  verifier "clavier, $touche : fichier abîmé remplacé" attendre_que 60 memes_fichiers
  verifier "clavier, $touche : le focus revient à Jouer" attendre_que 30 focus_sur Jouer
done
ecrire_ini "$url"
# Enter where no button has the focus pushes Play, the default button.
rm -f "$jeu/fin-jeu"
xdotool key shift+Tab
verifier "clavier, Entrée : focus sur la liste des langues" attendre_que 5 focus_sur Langue
xdotool key Return
verifier "clavier, Entrée : le jeu démarre" attendre_que 20 jeu_tourne
touch "$jeu/fin-jeu"
verifier "clavier, Entrée : le jeu fini, boîte de message" attendre_que 20 trouver_boite
xdotool windowfocus "$boite_x" 2>/dev/null
xdotool key --window "$boite_x" Return
verifier "clavier, Entrée : boîte refermée" attendre_que 10 boite_fermee

echo "== Jouer : le jeu tourne plus de 20 s"
rm -f "$jeu/fin-jeu"
cliquer $(centre cadreJouer)
cachee() { ! visible "$fenetre"; }
verifier "jeu long : fenêtre cachée" attendre_que 10 cachee
verifier "jeu long : le launcher se ferme après 20 s" attendre_que 40 lanceur_fini
verifier "jeu long : ligne du journal" journal_contient "jeu toujours ouvert après 20 s : le launcher se ferme"
verifier "jeu long : le jeu continue" jeu_tourne
touch "$jeu/fin-jeu"
attendre_que 10 bash -c "! grep -qs '${travail##*/}.*jeu.exe' /proc/[0-9]*/cmdline"

echo "== manifeste expiré : le message, et Jouer démarre le jeu installé"
# Version 2, genuinely signed but expired: its "expire" moved into the past
# and the manifest signed again with the test key (Ed25519, by openssl, from
# the key file's seed in a PKCS#8 wrapper).
publier_version 2
sed -i 's/"expire":"[^"]*"/"expire":"2026-12-01T08:30:00Z"/' "$travail/srv/manifest.json"
python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' \
  "302e020100300506032b657004220420$(cut -d: -f2 "$cle")" | openssl pkey -inform DER -out "$travail/cle.pem"
{ openssl pkeyutl -sign -inkey "$travail/cle.pem" -rawin -in "$travail/srv/manifest.json" | openssl base64 -A
  echo; } >"$travail/srv/manifest.json.sig"
rm -f "$jeu/fin-jeu"
texte_etat_lu() { lire_textes && grep -qxF -- "105"$'\t'"$1" "$textes_lus"; }
lancer_fenetre "$lanceur" -dossier "$dossier_jeu"
verifier "expiré : fenêtre ouverte" attendre_fenetre 30
verifier "expiré : informations périmées annoncées" \
  attendre_que 30 texte_etat_lu "Die Informationen des Update-Servers sind veraltet."
verifier_textes "expiré" SPIELEN Reparieren Webseite "Sprache:" "Die Informationen des Update-Servers sind veraltet." \
  "Veraltet seit 2026-12-01 08:30 UTC. Das installierte Spiel bleibt spielbar."
capturer
verifier "expiré : état en #E58A7A" [ "$(pixels "${cadreLigneEtat[@]}" E58A7A)" -gt 30 ]
verifier_couleur "expiré : Jouer actif" $(dans cadreJouer 15 10) E7B95A 0
verifier "expiré : l'état garde la version 1" etat_version 1
cliquer $(centre cadreJouer)
verifier "expiré : Jouer démarre le jeu installé" attendre_que 20 jeu_tourne
touch "$jeu/fin-jeu"
verifier "expiré : le jeu fini, boîte de message" attendre_que 20 trouver_boite
xdotool windowfocus "$boite_x" 2>/dev/null
xdotool key --window "$boite_x" Return
verifier "expiré : boîte refermée" attendre_que 10 boite_fermee
fermer_fenetre
verifier "expiré : fermé" attendre_que 10 lanceur_fini

echo "== fermeture pendant une longue installation"
cp -r "$source" "$travail/source-v1"
head -c 24000000 /dev/urandom >"$source/gros.dat"
publier_version 2
ecrire_ini "$url_lente"
lancer_fenetre "$lanceur" -dossier "$dossier_jeu"
verifier "fermeture : fenêtre ouverte" attendre_fenetre 30
verifier "fermeture : téléchargement en cours" attendre_que 30 capture_montre $(dans cadrePiste 4 0) F7D58C
fermer_fenetre
verifier "fermeture : le processus finit aussitôt" attendre_que 10 lanceur_fini
wait "$pid_lanceur"
statut_fermeture=$?
verifier "fermeture : statut 0 ($statut_fermeture)" [ "$statut_fermeture" = 0 ]
verifier "fermeture : l'état garde la version 1" etat_version 1
verifier "fermeture : les fichiers de la version 1 intacts" \
  bash -c '[ "$(cd "$1" && sha256sum f*.dat)" = "$(cd "$2" && sha256sum f*.dat)" ]' _ "$travail/source-v1" "$jeu"
ecrire_ini "$url"
lancer_fenetre "$lanceur" -dossier "$dossier_jeu"
verifier "reprise : fenêtre ouverte" attendre_fenetre 30
verifier "reprise : à jour, Jouer actif" attendre_que 60 fenetre_prete
verifier "reprise : fichiers de la version 2" memes_fichiers
verifier "reprise : l'état a la version 2" etat_version 2
fermer_fenetre
attendre_que 10 lanceur_fini

echo "== Alt+F4 quand la liste des langues a le focus"
liste_fermee() { ! liste_ouverte; }
for liste in fermée ouverte; do
  lancer_fenetre "$lanceur" -dossier "$dossier_jeu"
  verifier "Alt+F4, liste $liste : fenêtre ouverte" attendre_fenetre 30
  verifier "Alt+F4, liste $liste : à jour" attendre_que 60 fenetre_prete
  cliquer $(centre cadreLangue)
  verifier "Alt+F4, liste $liste : liste déroulée" attendre_que 10 liste_ouverte
  if [ "$liste" = fermée ]; then
    xdotool key Escape
    verifier "Alt+F4, liste $liste : liste refermée" attendre_que 10 liste_fermee
  fi
  xdotool key alt+F4
  verifier "Alt+F4, liste $liste : le launcher se ferme" attendre_que 10 lanceur_fini
  # Left open, it would hold the single-instance guard against the next start.
  lanceur_fini || { kill "$pid_lanceur"; attendre_que 10 lanceur_fini; }
done

echo "== mise à jour du launcher par la fenêtre"
# The command lines of this test's launchers, one a line.
lanceurs() {
  local f
  for f in /proc/[0-9]*/cmdline; do
    { tr '\0' ' ' <"$f"; } 2>/dev/null | grep -F "${travail##*/}" | grep -F "KavriLauncher-essai.exe"
  done
}
relance_avec_attendre() { [[ $(lanceurs) == *"-dossier $dossier_jeu -attendre"* ]]; }
aucun_lanceur() { [ -z "$(lanceurs)" ]; }
ancien_supprime() { [ ! -e "$lanceur.ancien" ]; }
cp "$build_windows/tests/e2e/KavriLauncher-essai.exe" "$travail/nouveau.exe"
printf 'octets de plus' >>"$travail/nouveau.exe"
publier_version 3 --launcher "$travail/nouveau.exe"
# Started with the game folder relative to its current folder: the
# successor, which runs in the game folder, gets it absolute.
cd "$travail"
lancer_fenetre "$lanceur" -dossier jeu
cd - >/dev/null
verifier "relance : le premier launcher se ferme" attendre_que 60 lanceur_fini
verifier "relance : le successeur a le dossier absolu et -attendre" attendre_que 10 relance_avec_attendre
verifier "relance : sa fenêtre s'ouvre" attendre_fenetre 60
verifier "relance : à jour, Jouer actif" attendre_que 60 fenetre_prete
verifier "relance : l'exécutable est le nouveau" cmp -s "$lanceur" "$travail/nouveau.exe"
verifier "relance : l'ancien est supprimé" attendre_que 10 ancien_supprime
fermer_fenetre
verifier "relance : fermé" attendre_que 10 aucun_lanceur

echo "== 144 ppp : la fenêtre à l'échelle de l'écran"
# A Wine prefix of its own, whose screen has 144 dots per inch; the one
# before ends with its last launcher.
"$wineserver" -k 2>/dev/null
export WINEPREFIX=$(dirname "$build_windows")/wine-test-fenetre-144
mkdir -p "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
mettre_a_l_echelle 144
lancer_fenetre "$lanceur" -dossier "$dossier_jeu"
verifier "144 ppp : fenêtre de ${cadreFenetre[2]} x ${cadreFenetre[3]} ouverte" attendre_fenetre 30
verifier "144 ppp : à jour, Jouer actif" attendre_que 60 fenetre_prete
capturer
verifier_image "144 ppp"
verifier_textes "144 ppp" SPIELEN Reparieren Webseite "Sprache:" "Das Spiel ist aktuell." "Version 3"
# The focus ring at the screen's scale, on the control the window gave the focus to.
cp "$travail/ecran.ppm" "$travail/sans-focus.ppm"
verifier "144 ppp : focus sur Jouer" focus_sur Jouer
xdotool key Tab
verifier "144 ppp : Tab, focus sur Réparer" attendre_que 5 focus_sur Reparer
fermer_fenetre
verifier "144 ppp : fermé" attendre_que 10 lanceur_fini

echo "tolérance de couleur utilisée : $ecart_max par composante"
bilan
