#!/usr/bin/env bash
# A screenshot of the launcher's window once it has brought a game folder up
# to date: the Windows executable under Wine, on a virtual X display of its
# own, against the update server URL.
#   capturer-fenetre.sh LANCEUR.exe DOSSIER_DU_JEU URL IMAGE.png
# The folder is created with "kavri-launcher.ini" naming URL and the French
# language; its "Data" folder marks it as an installation, so there is no
# first-run question. The launcher is closed after the screenshot. The Wine
# prefix is "wine" beside LANCEUR.exe.
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
lanceur=$(realpath "${1:?launcher executable}")
dossier=${2:?game folder}
url=${3:?update server URL}
image=${4:?PNG file}
# shellcheck source=scripts/bibliotheque/fenetre-commun.sh
source "$racine/scripts/bibliotheque/fenetre-commun.sh"

travail=$(mktemp -d /tmp/kavri-capture.XXXXXX)
trap 'fenetre_arreter; rm -rf "$travail"' EXIT
fenetre_demarrer "$travail" "$(dirname "$lanceur")/wine" || exit 1

mkdir -p "$dossier/Data"
dossier=$(realpath "$dossier")
printf 'url=%s\r\n' "$url" >"$dossier/kavri-launcher.ini"
printf 'fr\r\n' >"$dossier/Langue.txt"
lancer_fenetre "$lanceur" -dossier "Z:${dossier//\//\\}"
attendre_fenetre 60 || { echo "the window did not open" >&2; exit 1; }
attendre_que 300 fenetre_prete || { echo "the window did not reach \"Le jeu est à jour.\"" >&2; exit 1; }
capturer "$image" || exit 1
fermer_fenetre
attendre_que 10 lanceur_fini
echo "$image"
