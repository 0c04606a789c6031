#!/usr/bin/env bash
# Fails when a Windows executable of the build folder imports a DLL other
# than the system's own: the player downloads one file and nothing else.
set -euo pipefail
dossier=${1:?build folder}
systeme='^(kernel32|user32|gdi32|msimg32|shell32|winhttp|wintrust|crypt32|advapi32|msvcrt|ws2_32|ole32|oleaut32|shlwapi|bcrypt|comctl32|version|userenv|secur32|ntdll|rpcrt4|iphlpapi|dnsapi|api-ms-win-.*)\.dll$'
echec=0
while IFS= read -r -d '' exe; do
  while read -r dll; do
    if ! printf '%s\n' "${dll,,}" | grep -Eq "$systeme"; then
      echo "$exe imports $dll, which is not a system DLL" >&2
      echec=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$dossier" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path '*/wine/*' -print0)
# The launcher binds the DLLs of its procedure table at their first call:
# none may be in its import table.
table=$(dirname "$0")/../../launcher/plateforme/windows/procedures.hpp
differees=$(sed -n 's/^inline plateforme::BibliothequeSysteme [a-z0-9_]*{L"\([a-z0-9_]*\)\.dll"};$/\1/p' "$table" | paste -sd '|')
[ -n "$differees" ] || { echo "no DLL found in $table" >&2; exit 1; }
differees="^($differees)\.dll\$"
while IFS= read -r -d '' exe; do
  while read -r dll; do
    if printf '%s\n' "${dll,,}" | grep -Eq "$differees"; then
      echo "$exe imports $dll, which it must bind at its first call" >&2
      echec=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$dossier" -name 'KavriLauncher*.exe' -not -path '*/CMakeFiles/*' -print0)
[ "$echec" -eq 0 ] && echo "system DLLs only"
exit "$echec"
