#!/usr/bin/env bash
# Warm verification of 100,000 files (all vouched for by the state) against a
# plain stat loop over the same paths, and the full check's hashing speed
# against openssl on the same file.   Usage: bench-verification.sh [ENTRIES] [MIB]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
entrees=${1:-100000}
mio=${2:-512}

cmake --preset linux >/dev/null
cmake --build build/linux --target kavri-bench-verification >/dev/null

dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT
build/linux/bench/kavri-bench-verification "$dossier" "$entrees" "$mio"
debut=$(date +%s.%N)
openssl dgst -sha256 "$dossier/gros.bin" >/dev/null
fin=$(date +%s.%N)
echo "openssl_mo_s=$(echo "$mio * 1.048576 / ($fin - $debut)" | bc -l | cut -d. -f1)"
