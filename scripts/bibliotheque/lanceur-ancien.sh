# The Linux launcher of an earlier commit, as players may still have it:
# built from the repository's history (its launcher target only) with the
# public key of the committed test key pair, and kept in build/ancien/COMMIT
# between runs. Sourced; needs $racine.
#   lanceur_ancien COMMIT   prints the executable's path (building it the
#                           first time); fails with the build's last lines
cle_publique_essai="KAVRI-CLE-PUBLIQUE-v1:d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"
lanceur_ancien() {
  local commit=${1:?commit}
  local ancien=$racine/build/ancien/$commit
  local lanceur=$ancien/build/launcher/KavriLauncher
  if [ ! -x "$lanceur" ]; then
    echo "== construction du launcher de $commit (gardé dans $ancien)" >&2
    rm -rf "$ancien"
    mkdir -p "$ancien/src"
    if ! git -C "$racine" archive "$commit" | tar -x -C "$ancien/src"; then
      echo "commit $commit introuvable dans l'historique" >&2
      return 1
    fi
    if ! { cmake -S "$ancien/src" -B "$ancien/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKAVRI_CLE_PUBLIQUE="$cle_publique_essai" &&
      cmake --build "$ancien/build" --target KavriLauncher -j "${KAVRI_TACHES:-4}"; } >"$ancien/construction.log" 2>&1; then
      tail -30 "$ancien/construction.log" >&2
      rm -rf "$ancien/build"
      return 1
    fi
  fi
  echo "$lanceur"
}
