#!/usr/bin/env bash
# Benchmark of an update of one large file, against casync and zsync, all
# three served by the same nginx on loopback, measured in one run:
#   A. 1 MiB overwritten at an unaligned offset;
#   B. 100,000 bytes inserted near the start;
#   C. the file renamed and 1 MiB of it changed.
# For each: the bytes nginx sent for the update ($bytes_sent, headers
# included: index, control file and chunks counted, the manifest and its
# signature left out) and the requests; the update's wall time and peak
# memory, beside cp + sha256sum (and openssl dgst) of the same file. Our row
# is the Linux launcher in text mode, as the end-to-end test runs it, over an
# installed v1. Also the publishing time of the file with and without chunks.
# Peers: casync (content-defined 16/64/256 KiB; casync make, casync extract
# --seed) and zsync (64 KiB blocks; zsyncmake, zsync -i).
#
#   scripts/bancs/delta.sh [BUILD_FOLDER]      (default build/linux)
# Environment: KAVRI_BENCH_OCTETS (default 2147483648), KAVRI_BENCH_DOSSIER
# (where the scratch folder goes, default build/ of the repository: about
# seven times the file's size on disk), removed at the end.
set -euo pipefail
shopt -s inherit_errexit
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$racine/build/linux}")
publier=$build/outils/kavri-publier
lanceur=$build/tests/e2e/KavriLauncher-essai
cle=$racine/tests/e2e/cle-essai.prive
octets=${KAVRI_BENCH_OCTETS:-2147483648}

bash "$racine/scripts/outils/installer-dependances.sh"
. "$racine/scripts/bibliotheque/bancs-commun.sh"
exiger_construits bench-delta "$publier" "$lanceur"
preparer_travail bench-delta "${KAVRI_BENCH_DOSSIER:-$racine/build}" $((octets / 1024 * 8))
journal=$travail/nginx/acces.log
mo() { awk -v o="$1" 'BEGIN { printf "%.2f", o / 1e6 }'; }
# Peak resident memory (KiB) of the last run timed with /usr/bin/time -v.
rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$travail/time.txt"; }

echo "== préparation (dans $travail)"
mkdir -p "$travail/v1" "$travail/srv"
head -c "$octets" /dev/urandom >"$travail/v1/a.dat"
echo "exe" >"$travail/v1/jeu.exe"
# The three new versions, each a game folder.
python3 - "$travail" "$octets" <<'PY'
import os, shutil, sys
t, taille = sys.argv[1], int(sys.argv[2])
src = os.path.join(t, "v1", "a.dat")
def variante(nom, fichier, changer):
    d = os.path.join(t, nom)
    os.makedirs(d)
    shutil.copy(os.path.join(t, "v1", "jeu.exe"), d)
    cible = os.path.join(d, fichier)
    shutil.copy(src, cible)
    with open(cible, "r+b") as f:
        changer(f)
def ecraser(position):
    def f(fichier):
        fichier.seek(position)
        fichier.write(os.urandom(1 << 20))
    return f
def inserer(fichier):
    fichier.seek(0)
    avant = fichier.read(1_000_003)
    reste = fichier.read()
    fichier.seek(0)
    fichier.write(avant + os.urandom(100_000) + reste)
# Unaligned offsets inside the file, whatever its size.
variante("A", "a.dat", ecraser(taille // 2 + 7))
variante("B", "a.dat", inserer)
variante("C", "b.dat", ecraser(taille * 7 // 10 + 11))
PY

echo "== publication de v1, avec et sans découpe"
debut=$(date +%s%N)
"$publier" publier --jeu "$travail/v1" --sortie "$travail/pub-sans" --version 1 --cle "$cle" --exe jeu.exe \
  --sans-decoupe >/dev/null
t_pub_sans=$(ms_depuis "$debut")
rm -rf "$travail/pub-sans"
debut=$(date +%s%N)
"$publier" publier --jeu "$travail/v1" --sortie "$travail/srv/v1" --version 1 --cle "$cle" --exe jeu.exe >/dev/null
t_pub=$(ms_depuis "$debut")
for s in A B C; do
  # Hard links: the objects of v1 stay shared, v2's are added beside them.
  cp -al "$travail/srv/v1" "$travail/srv/$s"
  "$publier" publier --jeu "$travail/$s" --sortie "$travail/srv/$s" --version 2 --cle "$cle" --exe jeu.exe >/dev/null
done
index_octets=$(find "$travail/srv/v1/fichiers" -type f ! -name '*.gz' -size -100M -printf '%s\n' | sort -n | tail -1)

echo "== pairs : casync make, zsyncmake"
for s in A B C; do
  f=$(ls "$travail/$s"/*.dat)
  mkdir -p "$travail/srv/casync-$s" "$travail/srv/zsync-$s"
  casync make --chunk-size=16384:65536:262144 --store="$travail/srv/casync-$s/store.castr" \
    "$travail/srv/casync-$s/v2.caibx" "$f" >/dev/null
  cp "$f" "$travail/srv/zsync-$s/v2.dat"
  (cd "$travail/srv/zsync-$s" && zsyncmake -b 65536 -u v2.dat -o v2.zsync v2.dat)
done
chmod -R a+rX "$travail/srv"
url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --journal "$travail/srv" "$travail/nginx")

echo "== v1 installée par le launcher"
mkdir -p "$travail/jeu-v1"
printf 'url=%s\r\n' "${url}v1" >"$travail/jeu-v1/kavri-launcher.ini"
printf 'fr\r\n' >"$travail/jeu-v1/Langue.txt"
"$lanceur" -console -dossier "$travail/jeu-v1" >"$travail/installation.txt" 2>&1 ||
  { cat "$travail/installation.txt"; exit 1; }
/usr/bin/time -v -o "$travail/time.txt" "$lanceur" -console -dossier "$travail/jeu-v1" >/dev/null 2>&1
rss_base=$(rss)
: >"$journal"

# cp + sha256sum (the named peer) and cp + openssl dgst (the fast one).
debut=$(date +%s%N)
cp "$travail/v1/a.dat" "$travail/copie" && sha256sum "$travail/copie" >/dev/null
t_cp_sha=$(ms_depuis "$debut")
rm -f "$travail/copie"
debut=$(date +%s%N)
cp "$travail/v1/a.dat" "$travail/copie" && openssl dgst -sha256 "$travail/copie" >/dev/null
t_cp_openssl=$(ms_depuis "$debut")
rm -f "$travail/copie"

declare -A octets_de requetes_de temps_de rss_de
for s in A B C; do
  echo "== $s : launcher"
  rm -rf "$travail/jeu"
  cp -a "$travail/jeu-v1" "$travail/jeu"
  printf 'url=%s\r\n' "${url}$s" >"$travail/jeu/kavri-launcher.ini"
  debut=$(date +%s%N)
  /usr/bin/time -v -o "$travail/time.txt" "$lanceur" -console -dossier "$travail/jeu" >"$travail/maj.txt" 2>&1 ||
    { cat "$travail/maj.txt"; exit 1; }
  temps_de[nous-$s]=$(ms_depuis "$debut")
  rss_de[nous-$s]=$(rss)
  grep -q "Le jeu est à jour.  Version 2" "$travail/maj.txt" || { cat "$travail/maj.txt"; exit 1; }
  f=$(basename "$(ls "$travail/$s"/*.dat)")
  cmp -s "$travail/jeu/$f" "$travail/$s/$f" || { echo "$s : fichier différent" >&2; exit 1; }
  read -r octets_de[nous-$s] requetes_de[nous-$s] < <(releve "$journal")
  rm -rf "$travail/jeu"

  echo "== $s : casync"
  rm -rf "$travail/sortie" && mkdir -p "$travail/sortie"
  debut=$(date +%s%N)
  /usr/bin/time -v -o "$travail/time.txt" casync extract --store="${url}casync-$s/store.castr" \
    --seed="$travail/v1/a.dat" "${url}casync-$s/v2.caibx" "$travail/sortie/v2.dat" >/dev/null 2>&1
  temps_de[casync-$s]=$(ms_depuis "$debut")
  rss_de[casync-$s]=$(rss)
  cmp -s "$travail/sortie/v2.dat" "$travail/srv/zsync-$s/v2.dat" || { echo "$s : casync différent" >&2; exit 1; }
  read -r octets_de[casync-$s] requetes_de[casync-$s] < <(releve "$journal")

  echo "== $s : zsync"
  rm -rf "$travail/sortie" && mkdir -p "$travail/sortie"
  debut=$(date +%s%N)
  (cd "$travail/sortie" && /usr/bin/time -v -o "$travail/time.txt" zsync -q -i "$travail/v1/a.dat" -o v2.dat \
    "${url}zsync-$s/v2.zsync" >/dev/null 2>&1)
  temps_de[zsync-$s]=$(ms_depuis "$debut")
  rss_de[zsync-$s]=$(rss)
  cmp -s "$travail/sortie/v2.dat" "$travail/srv/zsync-$s/v2.dat" || { echo "$s : zsync différent" >&2; exit 1; }
  read -r octets_de[zsync-$s] requetes_de[zsync-$s] < <(releve "$journal")
  rm -rf "$travail/sortie"
done

echo
echo "== résultats ($octets octets ; charge : $(uptime | sed 's/.*load average: //'))"
echo "A : 1 Mio écrasé (objectif <= 1,3 Mo et moins que chaque pair) ; B : 100 000 octets insérés (<= 0,8 Mo) ;"
echo "C : renommé et 1 Mio changé (<= 1,6 Mo) ; requêtes pour le fichier <= 8"
printf '%-8s | %-24s | %-24s | %-24s | %s\n' "méthode" "A Mo (requêtes)" "B Mo (requêtes)" "C Mo (requêtes)" "temps A / B / C (ms), RSS max (Mio)"
for m in nous casync zsync; do
  ligne=$(printf '%-8s' "$m")
  for s in A B C; do
    ligne+=$(printf ' | %-24s' "$(mo "${octets_de[$m-$s]}") (${requetes_de[$m-$s]})")
  done
  ligne+=" | ${temps_de[$m-A]} / ${temps_de[$m-B]} / ${temps_de[$m-C]}, $((rss_de[$m-A] / 1024))"
  echo "$ligne"
done
echo "index de morceaux de v1 : $index_octets octets"
echo "reconstitution A (objectif <= 1,5 x cp + sha256sum, et moins que chaque pair) :"
echo "   cp + sha256sum $t_cp_sha ms ; cp + openssl dgst $t_cp_openssl ms"
echo "   launcher / cp + sha256sum : $(ratio "${temps_de[nous-A]}" "$t_cp_sha") ; / cp + openssl : $(ratio "${temps_de[nous-A]}" "$t_cp_openssl")"
echo "   launcher / casync : $(ratio "${temps_de[nous-A]}" "${temps_de[casync-A]}") ; / zsync : $(ratio "${temps_de[nous-A]}" "${temps_de[zsync-A]}")"
echo "mémoire (objectif <= 64 Mio au-dessus d'un lancement à jour) : lancement à jour $((rss_base / 1024)) Mio ;"
echo "   mise à jour A $((rss_de[nous-A] / 1024)) Mio, B $((rss_de[nous-B] / 1024)) Mio, C $((rss_de[nous-C] / 1024)) Mio"
echo "publication de v1 (objectif <= 1,5 x sans découpe) : avec découpe $t_pub ms ; sans $t_pub_sans ms ; rapport $(ratio "$t_pub" "$t_pub_sans")"
