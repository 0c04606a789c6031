#!/usr/bin/env bash
# The Windows prerequisites' tests that need real files and servers, run
# natively and under Wine:
#   - images made by real linkers, with objdump's reading of their imports
#     (our own executables, Wine's DLLs, a 32-bit program of the i686
#     compiler, a folder of small DLLs that import each other);
#   - installers signed by osslsigncode with certificates of a test CA;
#   - nginx over HTTPS on 127.0.0.1 and 127.10.0.1 with a certificate of that
#     CA, serving the signed stand-in installer at the components' paths.
# The tests run in private mount and network namespaces: a loopback of their
# own, and a system CA bundle that is a copy with the test CA added (libcurl
# and WinHTTP under Wine trust only that bundle). The machine's own trust
# store and network are never changed. Run as root (or through sudo).
#   scripts/tests/prerequis.sh [BUILD_LINUX [BUILD_WINDOWS]]
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(realpath "${1:-$racine/build/linux}")
windows=$(realpath "${2:-$racine/build/windows}")
f=$racine/build/prerequis-test
rm -rf "$f"
mkdir -p "$f"

cc64=x86_64-w64-mingw32-gcc-posix
cc32=i686-w64-mingw32-gcc-posix
dlltool=x86_64-w64-mingw32-dlltool
export objdump=x86_64-w64-mingw32-objdump

# --- A folder of small DLLs: bin/ is the game's own folder, donnees/ its
# working folder. jeu.exe imports kernel32, alpha and MSVCP140.DLL; alpha
# (bin) imports beta, gamma and, by ordinal only, x3daudio1_7; beta
# (donnees) imports alpha and d3dx9_43; gamma exists in both folders: the
# one of bin imports xinput1_3, the one of donnees xaudio2_7.
m=$f/manquantes
mkdir -p "$m/bin" "$m/donnees" "$m/lib"
for d in alpha.dll:fa beta.dll:fb gamma.dll:fg d3dx9_43.dll:D3DXCreateTexture MSVCP140.DLL:msvcp_f \
  xinput1_3.dll:XInputGetState xaudio2_7.dll:XAudio2Create 'x3daudio1_7.dll:X3DAudioInitialize @1 NONAME'; do
  printf 'LIBRARY "%s"\nEXPORTS\n  %s\n' "${d%%:*}" "${d#*:}" >"$m/lib/${d%%:*}.def"
  $dlltool -d "$m/lib/${d%%:*}.def" -D "${d%%:*}" -l "$m/lib/${d%%:*}.a"
done
# image SORTIE EXPORT|- DLL:FONCTION...: a DLL that exports EXPORT (an
# executable for "-") and calls one function of each DLL given.
image() {
  local sortie=$1 export=$2 source=$m/lib/$(basename "$1").c
  shift 2
  local libs=() appels="0"
  {
    for i in "$@"; do
      echo "__declspec(dllimport) int ${i#*:}(void);"
      libs+=("$m/lib/${i%%:*}.a")
      appels+=" + ${i#*:}()"
    done
    if [ "$export" = - ]; then
      echo "__declspec(dllimport) void ExitProcess(unsigned);"
      echo "void entree(void) { ExitProcess((unsigned)($appels)); }"
    else
      echo "int DllMainCRTStartup(void* a, unsigned b, void* c) { (void)a; (void)b; (void)c; return 1; }"
      echo "__declspec(dllexport) int $export(void) { return $appels; }"
    fi
  } >"$source"
  if [ "$export" = - ]; then
    $cc64 -nostdlib -e entree -o "$sortie" "$source" "${libs[@]}" -lkernel32
  else
    $cc64 -shared -nostdlib -o "$sortie" "$source" "${libs[@]}"
  fi
}
image "$m/bin/jeu.exe" - alpha.dll:fa MSVCP140.DLL:msvcp_f
image "$m/bin/alpha.dll" fa beta.dll:fb gamma.dll:fg x3daudio1_7.dll:X3DAudioInitialize
image "$m/donnees/beta.dll" fb alpha.dll:fa d3dx9_43.dll:D3DXCreateTexture
image "$m/bin/gamma.dll" fg xinput1_3.dll:XInputGetState
image "$m/donnees/gamma.dll" fg xaudio2_7.dll:XAudio2Create

# --- A 32-bit program (machine 0x014C).
printf '#include <windows.h>\n#include <stdio.h>\nint main(void) { printf("%%lu\\n", GetTickCount()); return 0; }\n' >"$f/jeu32.c"
$cc32 -O1 -static-libgcc -o "$f/jeu32.exe" "$f/jeu32.c"

# --- objdump's reading of every image: "PATH MACHINE DLL,DLL,..." with the
# DLLs of which at least one function is imported, by name or by ordinal
# ("-" for none).
oracle() {
  local sortie machine dll
  sortie=$($objdump -p "$1" 2>/dev/null) || return 0
  case "$sortie" in
    *"file format pei-i386"*) machine=14c ;;
    *"file format pei-x86-64"*) machine=8664 ;;
    *) return 0 ;;
  esac
  dll=$(awk '/^The Import Tables/ { d = 1; next }
             d && /^The / { d = 0 }
             d && /^\tDLL Name: / { n = tolower(substr($0, 12)); next }
             d && /^\t[0-9a-f]+\t/ { print n }' <<<"$sortie" | LC_ALL=C sort -u | paste -sd, -)
  echo "$1 $machine ${dll:--}"
}
export -f oracle
wine_dll=$(dirname "$(find /usr/lib /usr/lib64 -path '*x86_64-windows/kernel32.dll' -print -quit 2>/dev/null)")
{
  ls "$windows"/launcher/*.exe "$windows"/tests/*.exe "$f/jeu32.exe" "$m"/bin/* "$m"/donnees/*
  ls "$wine_dll"/*.dll "$wine_dll"/*.exe "$wine_dll"/../i386-windows/*.dll 2>/dev/null || true
} | grep -E '\.(exe|dll)$' | xargs -P 6 -n 40 bash -c 'for x; do oracle "$x"; done' _ >"$f/images.txt"

# --- A test CA, and certificates that it signs.
ac=$f/ac
mkdir -p "$ac"
source "$racine/scripts/bibliotheque/ac-essai.sh"
ac_essai "$ac"
certificat() { certificat_essai "$ac" "$@"; }
signature=$extensions_signature_code
certificat microsoft "/CN=Microsoft Corporation/O=Microsoft Corporation" "$signature"
certificat evil "/CN=Evil Corporation/O=Evil Corporation" "$signature"
# Wine's WinHTTP checks an address against the certificate's DNS names only
# (ERROR_WINHTTP_SECURE_CERT_CN_INVALID otherwise), curl against its IP ones.
certificat serveur "/CN=127.0.0.1" $'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,IP:127.10.0.1,DNS:127.0.0.1,DNS:127.10.0.1'

# --- Installers: the test helper that exits with the code it is told,
# signed, unsigned, and signed then changed by one byte.
s=$f/signature
mkdir -p "$s"
installeur=$windows/tests/kavri-echo-arguments.exe
cp "$installeur" "$s/non-signe.exe"
for n in microsoft evil; do
  osslsigncode sign -certs "$ac/$n-chaine.crt" -key "$ac/$n.key" -h sha256 -n "Kavri essai" \
    -in "$installeur" -out "$s/signe-$n.exe" >/dev/null
done
alterer_essai "$s/signe-microsoft.exe" "$s/altere.exe"

# --- What nginx serves: a file to download, sparse files at the size limit
# and one byte above it, and the stand-in installer, signed, at the paths of
# the two components (the tests' component hosts are 127.0.0.1, port 443).
mkdir -p "$f/https/vc14" "$f/https/download/1/7/1/1718ccc4-6315-4d8e-9543-8e28a4e18c4c" "$f/nginx/temp"
head -c 3145728 /dev/urandom >"$f/https/installeur.bin"
truncate -s 419430400 "$f/https/limite.bin"
truncate -s 419430401 "$f/https/au-dela.bin"
osslsigncode sign -certs "$ac/microsoft-chaine.crt" -key "$ac/microsoft.key" -h sha256 -n "Kavri essai" \
  -in "$windows/tests/kavri-installeur-essai.exe" -out "$f/https/vc14/vc_redist.x86.exe" >/dev/null
cp "$f/https/vc14/vc_redist.x86.exe" "$f/https/download/1/7/1/1718ccc4-6315-4d8e-9543-8e28a4e18c4c/dxwebsetup.exe"
# Its workers run as the user who made the files: the tree may sit under a
# folder that no other user can enter (a clone in a mktemp -d folder).
cat >"$f/nginx/nginx.conf" <<CONF
worker_processes 1;
user $(id -un) $(id -gn);
pid $f/nginx/nginx.pid;
error_log $f/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $f/nginx/temp/body;
  proxy_temp_path $f/nginx/temp/proxy;
  fastcgi_temp_path $f/nginx/temp/fastcgi;
  uwsgi_temp_path $f/nginx/temp/uwsgi;
  scgi_temp_path $f/nginx/temp/scgi;
  gzip off;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:443 ssl;
    listen 127.0.0.1:8443 ssl;
    listen 127.10.0.1:8443 ssl;
    ssl_certificate $ac/serveur-chaine.crt;
    ssl_certificate_key $ac/serveur.key;
    root $f/https;
  }
}
CONF
cat /etc/ssl/certs/ca-certificates.crt "$ac/ac.crt" >"$f/ca-certificates.crt"

# --- The tests, natively and under Wine, in private mount and network
# namespaces: a loopback of their own, where nginx listens on fixed ports,
# and the test CA in the bundle. The Wine prefix is started inside them.
export KAVRI_PREREQUIS_TEST=$f KAVRI_HTTPS_TEST=8443
filtre='PE*:Detection*:Composants*:Telechargement*:Preparation*:DllSysteme*:Signature*:Elevation*'
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo --preserve-env"
$sudo unshare -m -n bash -euc '
  ip link set lo up
  mount --bind "$1" /etc/ssl/certs/ca-certificates.crt
  f=$KAVRI_PREREQUIS_TEST
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  trap "[ -f $f/nginx/nginx.pid ] && kill \$(cat $f/nginx/nginx.pid) 2>/dev/null || true" EXIT
  "$nginx" -c "$f/nginx/nginx.conf" -p "$f/nginx" -e "$f/nginx/error.log"
  for _ in $(seq 50); do
    curl -sf --cacert "$f/ac/ac.crt" -o /dev/null "https://127.10.0.1:8443/installeur.bin" && break
    sleep 0.1
  done
  "$2/tests/kavri_tests" --gtest_filter="$4" --gtest_brief=1
  WINEPREFIX=$5 bash "$6/scripts/tests/sous-wine.sh" "$3/tests/kavri_tests.exe" --gtest_filter="$4"
' _ "$f/ca-certificates.crt" "$linux" "$windows" "$filtre" "$racine/build/wine-prerequis" "$racine"
