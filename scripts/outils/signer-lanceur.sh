#!/usr/bin/env bash
# Signs a launcher executable in place with Authenticode (osslsigncode,
# SHA-256), the release step that the build runs when it is given a
# code-signing certificate (KAVRI_SIGNATURE_CERTIFICAT).
#   scripts/outils/signer-lanceur.sh EXE CERTIFICAT CLE [HORODATAGE]
# CERTIFICAT: the signer's certificate then its chain (PEM); CLE: its private
# key (PEM, not encrypted); HORODATAGE: an RFC 3161 timestamp server's
# address, so that the signature outlives the certificate.
set -euo pipefail
exe=${1:?executable to sign}
certificat=${2:?certificate chain (PEM)}
cle=${3:?private key (PEM)}
horodatage=${4:-}
options=()
[ -n "$horodatage" ] && options=(-ts "$horodatage")
# Written beside the executable, then renamed over it: never half signed.
osslsigncode sign -certs "$certificat" -key "$cle" -h sha256 -n "Kavri Launcher" "${options[@]}" \
  -in "$exe" -out "$exe.signe" >/dev/null
mv -f "$exe.signe" "$exe"
