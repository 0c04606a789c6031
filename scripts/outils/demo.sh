#!/usr/bin/env bash
# The launcher from end to end, on this machine only:
#   1. installs what is missing and builds kavri-publier (build/linux);
#   2. makes a fresh key pair in build/demo/ and builds the launcher with its
#      public key integrated (build/demo);
#   3. makes a demo game of a few hundred files and a small game program,
#      publishes it, and serves it with nginx on loopback;
#   4. runs the launcher in text mode in a demo folder whose
#      "kavri-launcher.ini" names that server: the game is downloaded,
#      verified and started; then once more: up to date at once.
# nginx is stopped at the end. Running it again starts over from a new
# game folder with a new key.
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
cd "$racine"
coeurs=$(nproc)
etape() { printf '\n== %s\n' "$*"; }

etape "dépendances"
bash scripts/outils/installer-dependances.sh

etape "kavri-publier (build/linux)"
cmake --preset linux >/dev/null
cmake --build build/linux -j "$coeurs" --target kavri-publier kavri-jeu-demo >/dev/null

demo=$racine/build/demo
travail=$demo/essai
rm -rf "$travail" "$demo/cle.prive"
mkdir -p "$travail"
chmod 755 "$demo" "$travail"  # nginx's workers read the published tree

etape "paire de clés de démonstration (build/demo/cle.prive)"
publique=$(build/linux/outils/kavri-publier cles --prive "$demo/cle.prive" | grep -o 'KAVRI-CLE-PUBLIQUE-v1:[0-9a-f]*' | head -1)
echo "$publique"

etape "launcher avec cette clé (build/demo)"
cmake -S . -B "$demo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRI_CLE_PUBLIQUE="$publique" >/dev/null
cmake --build "$demo" -j "$coeurs" --target KavriLauncher >/dev/null
lanceur=$demo/launcher/KavriLauncher

etape "jeu de démonstration"
jeu_source=$travail/jeu-source
mkdir -p "$jeu_source/bin" "$jeu_source/Data/Etc"
cp build/linux/tests/e2e/kavri-jeu-demo "$jeu_source/bin/jeu"
for d in $(seq 1 10); do
  mkdir -p "$jeu_source/Data/niveau-$d"
  for f in $(seq 1 30); do
    head -c $((f * 1500 + d * 100)) /dev/urandom >"$jeu_source/Data/niveau-$d/bloc-$f.dat"
  done
done
echo "réglages par défaut" >"$jeu_source/Data/Etc/ps-defaut.dat"
echo "$(find "$jeu_source" -type f | wc -l) fichiers, $(du -sh "$jeu_source" | cut -f1)"

etape "publication"
build/linux/outils/kavri-publier publier --jeu "$jeu_source" --sortie "$travail/serveur" --version 1 \
  --cle "$demo/cle.prive" --exe bin/jeu --argument -demo --libelle "démo 1" >/dev/null
chmod -R a+rX "$travail/serveur"

etape "nginx sur la boucle locale"
trap 'bash scripts/serveurs/servir-nginx.sh --arreter "$travail/nginx"' EXIT
url=$(bash scripts/serveurs/servir-nginx.sh "$travail/serveur" "$travail/nginx")
echo "$url"

dossier="$travail/Kavri Morvane"
mkdir -p "$dossier"
printf 'url=%s\r\n' "$url" >"$dossier/kavri-launcher.ini"

etape "premier lancement : installation puis jeu"
"$lanceur" -console -jouer -dossier "$dossier"
# The launcher does not wait for the game: its file, within 20 s.
for _ in $(seq 200); do [ -s "$dossier/jeu-lance.txt" ] && break; sleep 0.1; done
echo "le jeu a écrit : $(cat "$dossier/jeu-lance.txt" 2>/dev/null)"

etape "second lancement : à jour"
"$lanceur" -console -dossier "$dossier"

etape "journal du launcher ($dossier/kavri-launcher.log)"
cat "$dossier/kavri-launcher.log"

etape "la fenêtre sous Wine (build/demo/fenetre.png)"
# The Windows launcher with the same key, in a second game folder, against
# the same server; a virtual display of its own.
cmake -S . -B build/demo-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$racine/cmake/mingw-w64-x86_64.cmake" -DKAVRI_CLE_PUBLIQUE="$publique" >/dev/null
cmake --build build/demo-windows -j "$coeurs" --target KavriLauncher >/dev/null
bash scripts/outils/capturer-fenetre.sh build/demo-windows/launcher/KavriLauncher.exe "$travail/Kavri Morvane (fenêtre)" \
  "$url" "$demo/fenetre.png"
