# Sourced, not run: the launcher in text mode against trees made by
# kavri-publier, what the end-to-end scripts (tests/bout-en-bout.sh,
# tests/menaces.sh) share. The caller sets $publier and $cle (the publisher
# and its key), $executant (the runner: empty, or Wine), $lanceur, $jeu (the
# game folder), $source and $exe_jeu (what publier_version publishes).
#   preparer_wine BUILD_WINDOWS          a Wine prefix in the build, ready; $executant runs under Wine
#   argument_dossier DOSSIER             the folder as the launcher's -dossier takes it (Z:\… under Wine)
#   lancer ARGUMENTS...                  runs the launcher: its output in $sortie, its status in $statut
#   contenu DOSSIER                      the game files of a folder (not the launcher's own, nor its
#                                        download folder), with their hashes
#   memes_fichiers A B                   the same game files in both folders
#   contient TEXTE MORCEAU               the text holds that piece
#   lignes_jeu, attendre_lignes_jeu N    the lines the demo game wrote; until N are there (20 s at most)
#   publier_version SORTIE VERSION [OPTIONS...]   publishes $source, readable by nginx
#   ecrire_ini URL                       the launcher's base URL in the game folder

preparer_wine() {
  local wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
  export WINEPREFIX=$1/wine WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # A server that outlives each launcher run: runs that follow one another
  # do not each start one, and a subreaper waits for the launchers only.
  "$(dirname "$wine")/wineserver" -p20 2>/dev/null || true
  executant=("$wine")
}
argument_dossier() {
  if [ "${#executant[@]}" -gt 0 ]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}
lancer() {
  sortie=$(timeout 120 "${executant[@]}" "$lanceur" "$@" 2>&1)
  statut=$?
}
contenu() {
  (cd "$1" && find . -type f ! -name 'kavri-*' ! -path './kavri-temp/*' ! -name 'Langue.txt' ! -name 'jeu-lance.txt' \
    ! -path ./Data/Etc/ps.dat -print0 | sort -z | xargs -0 sha256sum)
}
memes_fichiers() { [ "$(contenu "$1")" = "$(contenu "$2")" ]; }
contient() { grep -qF -- "$2" <<<"$1"; }
lignes_jeu() { [ -f "$jeu/jeu-lance.txt" ] && wc -l <"$jeu/jeu-lance.txt" || echo 0; }
# The launcher does not wait for the game it starts.
attendre_lignes_jeu() {
  local fin=$((SECONDS + 20))
  while [ "$(lignes_jeu)" -lt "$1" ] && [ "$SECONDS" -lt "$fin" ]; do sleep 0.05; done
  [ "$(lignes_jeu)" = "$1" ]
}
publier_version() {
  local sortie_pub=$1 version=$2
  shift 2
  "$publier" publier --jeu "$source" --sortie "$sortie_pub" --version "$version" --cle "$cle" \
    --exe "$exe_jeu" --argument "-demo" "$@" >/dev/null &&
    chmod -R a+rX "$sortie_pub"
}
ecrire_ini() { printf 'url=%s\r\n' "$1" >"$jeu/kavri-launcher.ini"; }
