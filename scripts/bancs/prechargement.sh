#!/usr/bin/env bash
# Benchmark of the launch-day update of a game whose next release was
# pre-loaded, against the same update without pre-load and against a warm
# full check of the game, measured in one run against a real nginx on
# loopback. The game: files of 16 MiB, 2 GiB in all by default; release 2
# changes 30 % of them, half rewritten whole, half with 1 MiB overwritten
# (those come from chunks). For each update: its time, and the bytes nginx
# sent for it ($bytes_sent, headers included; the manifest, its signature
# and the roots left out; chunk indexes are counted). The written files are
# flushed to the disk before launch day, as days after a pre-load they would
# be. The warm full check hashes every file of the updated game, in the page
# cache.
#
#   scripts/bancs/prechargement.sh [--octets N] [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_OCTETS (default 2147483648, --octets wins),
# KAVRI_BENCH_DOSSIER (where the scratch folder goes, default build/ of the
# repository: about five times the game's size on disk), removed at the end.
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/../.." && pwd)
octets=${KAVRI_BENCH_OCTETS:-2147483648}
if [ "${1:-}" = --octets ]; then
  octets=$2
  shift 2
fi
build=$(realpath "${1:-$racine/build/linux}")
pilote=$build/tests/kavri-maj-pilote
publier=$build/outils/kavri-publier
. "$racine/scripts/bibliotheque/bancs-commun.sh"
exiger_construits bench-prechargement "$publier" "$pilote"
preparer_travail bench-prechargement "${KAVRI_BENCH_DOSSIER:-$racine/build}" $((octets / 1024 * 6))
journal=$travail/nginx/acces.log
mo() { awk -v o="$1" 'BEGIN { printf "%.1f", o / 1e6 }'; }

echo "== préparation (dans $travail) : $(mo "$octets") Mo"
python3 - "$travail" "$octets" <<'PY'
import os, sys
t, total = sys.argv[1], int(sys.argv[2])
taille = 16 << 20
n = max(2, total // taille)
for v in ("v1", "v2"):
    os.makedirs(os.path.join(t, v, "Data"))
    with open(os.path.join(t, v, "jeu.exe"), "w") as f:
        f.write("exe\n")
for i in range(n):
    contenu = os.urandom(taille)
    with open(os.path.join(t, "v1", "Data", f"f{i:04d}.dat"), "wb") as f:
        f.write(contenu)
    # 30 % of the files change: every tenth, third and sixth of ten.
    if i % 10 in (0, 3, 6):
        if i % 20 < 10:
            contenu = os.urandom(taille)
        else:
            position = 5 * 1000 * 1000 + 7
            contenu = contenu[:position] + os.urandom(1 << 20) + contenu[position + (1 << 20):]
    with open(os.path.join(t, "v2", "Data", f"f{i:04d}.dat"), "wb") as f:
        f.write(contenu)
PY
cle=$("$publier" cles --prive "$travail/cle.prive" 2>/dev/null)
"$publier" publier --jeu "$travail/v1" --sortie "$travail/srv/v1" --version 1 --cle "$travail/cle.prive" \
  --exe jeu.exe >/dev/null 2>&1
"$publier" publier --jeu "$travail/v2" --sortie "$travail/srv/v2" --version 2 --cle "$travail/cle.prive" \
  --exe jeu.exe >/dev/null 2>&1
rm -rf "$travail/v2"
chmod -R a+rX "$travail/srv"
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --journal "$travail/srv" "$travail/nginx")

echo "== v1 installée, deux fois"
mv "$travail/v1" "$travail/avec"
"$pilote" "${url}v1/" "$travail/avec" "$cle" >/dev/null
cp -a "$travail/avec" "$travail/sans"
: >"$journal"

echo "== préchargement de v2"
debut=$(date +%s%N)
"$pilote" "${url}v2/" "$travail/avec" "$cle" --precharger >"$travail/p.txt"
t_pre=$(ms_depuis "$debut")
read -r o_pre n_pre < <(releve "$journal")
temp_pre=$(du -sb "$travail/avec/kavri-temp" | awk '{print $1}')

echo "== jour de la sortie : la mise à jour avec et sans préchargement"
# The pre-load ended long before launch day: its files are on the disk, no
# longer waiting in the page cache to be written (they stay in it to be read).
sync
debut=$(date +%s%N)
"$pilote" "${url}v2/" "$travail/avec" "$cle" >"$travail/avec.txt"
t_avec=$(ms_depuis "$debut")
read -r o_avec n_avec < <(releve "$journal")
debut=$(date +%s%N)
"$pilote" "${url}v2/" "$travail/sans" "$cle" >"$travail/sans.txt"
t_sans=$(ms_depuis "$debut")
read -r o_sans n_sans < <(releve "$journal")

echo "== vérification complète à chaud"
"$pilote" "${url}v2/" "$travail/avec" "$cle" --complet --verifier-seulement >/dev/null
t_verif=999999999
for _ in 1 2 3; do
  t_verif=$(min "$t_verif" "$(duree "$pilote" "${url}v2/" "$travail/avec" "$cle" --complet --verifier-seulement)")
done
: >"$journal"

echo
echo "jeu de $(mo "$octets") Mo, 30 % des fichiers changés :"
echo "   préchargement : $t_pre ms, $(mo "$o_pre") Mo envoyés en $n_pre requêtes, kavri-temp $(mo "$temp_pre") Mo"
echo "   mise à jour avec préchargement : $t_avec ms, $(mo "$o_avec") Mo envoyés en $n_avec requêtes"
echo "      $(grep -o 'manifeste .*application [0-9.]* ms' "$travail/avec.txt")"
echo "   mise à jour sans préchargement : $t_sans ms, $(mo "$o_sans") Mo envoyés en $n_sans requêtes"
echo "      $(grep -o 'manifeste .*application [0-9.]* ms' "$travail/sans.txt")"
echo "   vérification complète à chaud (meilleure de 3) : $t_verif ms"
echo "   rapport avec préchargement / vérification : $(ratio "$t_avec" "$t_verif") (objectif <= 1.5) ; sans / avec : $(ratio "$t_sans" "$t_avec")"
