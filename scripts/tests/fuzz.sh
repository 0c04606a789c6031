#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on its corpus; fails on a
# finding (a crash, a sanitizer report, an input that hangs, a leak).
#   fuzz.sh BUILD NOM EXECUTABLE
# BUILD is the folder of the builds (build/): the corpus that grows is
# BUILD/fuzz-corpus/NOM; seeds are read in place: the project's own small
# inputs made here (a manifest and a package from the publishing tool of
# BUILD/linux), the zip archives of KAVRI_ARCHIVES_TEST, the Windows
# executables of BUILD/windows and, for the manifest, the JSON documents of
# KAVRI_CORPUS. fuzz/NAME.dict is the dictionary of kavri-fuzz-NAME when it
# exists. A finding is kept as BUILD/fuzz-trouvailles/NOM-*.
# Environment: KAVRI_FUZZ_SECONDES (default 60).
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?build folder}")
nom=${2:?fuzz target name}
exe=${3:?fuzz target executable}
secondes=${KAVRI_FUZZ_SECONDES:-60}
sorte=${nom#kavri-fuzz-}

corpus=$build/fuzz-corpus/$nom
graines=$build/fuzz-graines/$nom
trouvailles=$build/fuzz-trouvailles
rm -rf "$graines"
mkdir -p "$corpus" "$graines" "$trouvailles"

# A tiny game published with its package: a real manifest and a real zip.
jeu=$(mktemp -d)
trap 'rm -rf "$jeu"' EXIT
mkdir -p "$jeu/source/Data"
printf 'jeu\n' >"$jeu/source/Jeu.exe"
printf 'réglages=1\n' >"$jeu/source/Data/réglages.ini"
head -c 3000 /dev/urandom >"$jeu/source/Data/aléa.bin"
"$build/linux/outils/kavri-publier" cles --prive "$jeu/cle.prive" >/dev/null 2>&1
"$build/linux/outils/kavri-publier" publier --jeu "$jeu/source" --sortie "$jeu/srv" --version 1 \
  --cle "$jeu/cle.prive" --exe Jeu.exe --paquet >/dev/null 2>&1

lus=()
case $sorte in
  manifeste)
    cp "$jeu/srv/manifest.json" "$graines/"
    if [ -d "${KAVRI_CORPUS:-}/JSONTestSuite/test_parsing" ]; then lus+=("$KAVRI_CORPUS/JSONTestSuite/test_parsing"); fi
    ;;
  racine)
    printf '{"type":"racine","version":2,"expire":"2099-01-01T00:00:00Z","jeu":"j","cles_racine":["%s"],"seuil":1,"cles_manifeste":["%s"],"plancher":3}\0%s %s\n' \
      "$(printf '01%.0s' {1..32})" "$(printf '02%.0s' {1..32})" "$(printf '01%.0s' {1..32})" "$(printf '00%.0s' {1..64})" \
      >"$graines/racine"
    if [ -d "${KAVRI_CORPUS:-}/JSONTestSuite/test_parsing" ]; then lus+=("$KAVRI_CORPUS/JSONTestSuite/test_parsing"); fi
    ;;
  zip)
    find "$jeu/srv" -name '*.zip' -exec cp {} "$graines/" \;
    if [ -d "${KAVRI_ARCHIVES_TEST:-}" ]; then
      find "$KAVRI_ARCHIVES_TEST" -maxdepth 1 -name '*.zip' -exec cp {} "$graines/" \;
    fi
    ;;
  pe)
    find "$build/windows/tests/e2e" -maxdepth 1 -name 'kavri-jeu-demo*.exe' -exec cp {} "$graines/" \; 2>/dev/null || true
    ;;
  journal-acces)
    # A line of each format the reader knows, each carrying an outcome report.
    cat >"$graines/journaux" <<'LOG'
404 153 "GET /srv/kavri-bilan?ev=maj&res=echec&cat=reseau&de=1&vers=2&part=500&ms=300&epargnes=7&miroir=a.example HTTP/1.1" 1799053415.000
127.0.0.1 - - [04/Jan/2027:10:00:00 +0100] "GET /kavri-bilan?ev=verification&res=ok&vers=3 HTTP/1.1" 404 0 "-" "KavriLauncher/1"
127.0.0.1 - - [04/Jan/2027:10:00:01 +0000] "GET http://127.0.0.1:6081/kavri-bilan?ev=maj&res=annule&lanceur=1.0%20b HTTP/1.1" 204 0 "-" "-"
LOG
    ;;
esac

options=(-max_total_time="$secondes" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  -artifact_prefix="$trouvailles/$nom-")
if [ -f "$racine/fuzz/$sorte.dict" ]; then options+=(-dict="$racine/fuzz/$sorte.dict"); fi
journal=$build/fuzz-corpus/$nom.log
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$racine/fuzz/ubsan.supp}
if "$exe" "${options[@]}" "$corpus" "$graines" "${lus[@]}" >"$journal" 2>&1; then
  echo "$nom : $(grep -o 'stat::number_of_executed_units: [0-9]*' "$journal" | awk '{print $2}') exécutions en $secondes s, rien trouvé"
else
  tail -n 60 "$journal" >&2
  echo "$nom : trouvaille (journal $journal, entrée $trouvailles/$nom-*)" >&2
  exit 1
fi
