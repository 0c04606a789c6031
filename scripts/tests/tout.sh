#!/usr/bin/env bash
# Installs what is missing, builds both builds (Linux native and Windows
# cross) with warnings as errors, runs the native tests with CTest, checks
# that the Windows executables import system DLLs only, runs the Windows
# test executable under Wine, runs both launchers end to end against nginx
# (genuine trees, then the threats' hostile ones) and through Varnish from
# Ceph's S3 gateway,
# the native tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# and the parallel parts under ThreadSanitizer, and every fuzz target for a
# bounded time (clang, in the background of the Wine and end-to-end steps).
# Exits non-zero on any failure.
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
cd "$racine"

bash scripts/outils/installer-dependances.sh
export KAVRI_CORPUS=${KAVRI_CORPUS:-$racine/../shared/corpus}
coeurs=$(nproc)

etape() { printf '\n== %s\n' "$*"; }

for preset in linux windows asan tsan; do
  etape "build $preset"
  cmake --preset "$preset" -DKAVRI_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$coeurs"
done

etape "build fuzz (clang)"
cmake -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
  -DCMAKE_CXX_COMPILER=clang++-19 -DKAVRI_FUZZ=ON -DKAVRI_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$coeurs" --target kavri-fuzz

etape "imports of the Windows executables"
bash scripts/tests/imports-dll.sh build/windows

# A real proxy on loopback for the proxy tests, stopped on every way out.
dossier_proxy=$(mktemp -d)
trap 'bash scripts/serveurs/demarrer-tinyproxy.sh --arreter "$dossier_proxy" || true; rm -rf "$dossier_proxy"' EXIT
KAVRI_PROXY_TEST=$(bash scripts/serveurs/demarrer-tinyproxy.sh "$dossier_proxy")
export KAVRI_PROXY_TEST

etape "zip archives made by real tools, for the tests"
export KAVRI_ARCHIVES_TEST=$racine/build/archives-test
bash scripts/tests/fabriquer-archives.sh "$KAVRI_ARCHIVES_TEST" >/dev/null

etape "native tests"
ctest --preset linux -j "$coeurs"

etape "fuzz targets started in the background, ${KAVRI_FUZZ_SECONDES:-60} s each"
# Every target that fuzz/CMakeLists.txt defines, one process each, bounded
# in time; their outcome is collected at the end.
fuzz_pids=() fuzz_noms=()
while read -r nom exe; do
  bash scripts/tests/fuzz.sh build "$nom" "$exe" &
  fuzz_pids+=($!) fuzz_noms+=("$nom")
done <build/fuzz/fuzz/cibles.txt

etape "Windows tests under Wine"
bash scripts/tests/sous-wine.sh build/windows/tests/kavri_tests.exe

etape "the system's proxy settings under Wine, through a real tinyproxy"
bash scripts/tests/proxy-systeme.sh build/windows

etape "the signed launcher: release step, WinVerifyTrust under Wine, the publisher's check"
bash scripts/tests/signature-lanceur.sh build/linux build/windows

etape "Windows prerequisites: real images, signed installers, HTTPS on loopback"
bash scripts/tests/prerequis.sh build/linux build/windows

etape "the window road's start under Wine and Xvfb: first run, single instance"
bash scripts/tests/fenetre-demarrage.sh build/windows

etape "end-to-end: the launchers against nginx"
bash scripts/tests/bout-en-bout.sh build/linux build/windows

etape "staged rollout: 200 launchers against nginx, a few under Wine, one of an earlier commit"
bash scripts/tests/deploiement.sh build/linux build/windows
etape "pre-load: published ahead, fetched beside the game, cut and resumed, launch day with no object byte"
bash scripts/tests/prechargement.sh build/linux build/windows
etape "the threats, one row each: both launchers against hostile trees on nginx"
bash scripts/tests/menaces.sh build/linux build/windows

etape "object storage behind a CDN: Ceph's S3 gateway and Varnish on loopback"
bash scripts/tests/s3.sh build/linux build/windows

etape "launchers of an earlier commit against trees of today's publisher"
bash scripts/tests/compat-ancien.sh build/linux

etape "the window under Wine on a virtual display, against nginx"
bash scripts/tests/fenetre.sh build/linux build/windows

etape "native tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --preset asan -j "$coeurs"

etape "native tests under ThreadSanitizer"
# The whole suite, one process per test, side by side; the two script tests
# drive whole programs that ASan already runs.
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$coeurs" -E '^(CrashAppliquer|PaquetOutilsExternes)$'

etape "fuzz targets: their outcome"
fuzz_echecs=0
for i in "${!fuzz_pids[@]}"; do
  wait "${fuzz_pids[$i]}" || { echo "fuzz: ${fuzz_noms[$i]} failed" >&2; fuzz_echecs=1; }
done
[ "$fuzz_echecs" -eq 0 ]

etape "all tests passed"
