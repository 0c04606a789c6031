#!/usr/bin/env bash
# Installs every build, test and benchmark dependency from Debian's packages.
# Idempotent: does nothing when everything is already present.
set -euo pipefail

paquets=(
  cmake ninja-build g++ pkg-config make
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libgcrypt20-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  zlib1g-dev libz-mingw-w64-dev
  rapidjson-dev libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  wine64 wine
  clang-19 libclang-rt-19-dev
  nginx tinyproxy curl openssl python3 time
  zip unzip 7zip
  gcc-mingw-w64-i686-posix osslsigncode iproute2
  xvfb xdotool
  linux-perf
  casync zsync
  vde-switch vde-wirefilter aria2 iputils-ping
  x11-utils imagemagick
  ceph-mon ceph-osd ceph-mgr radosgw ceph-common varnish s3cmd
)

manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done
[ ${#manquants[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ -z "$(ls -A /var/lib/apt/lists/*Packages* 2>/dev/null)" ] || ! apt-cache show "${manquants[0]}" >/dev/null 2>&1; then
  $sudo apt-get update
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${manquants[@]}"
