# Sourced by the signature tests: a test certificate authority, and
# certificates that it signs, made with openssl, valid for a week.
#   ac_essai DOSSIER [NOM]                    DOSSIER/ac.crt and ac.key (NOM: its common name)
#   certificat_essai DOSSIER NOM SUJET EXT    NOM.crt (NOM-chaine.crt with the CA after it), NOM.key
#   $extensions_signature_code                the extensions of a code-signing certificate
#   alterer_essai SIGNE ALTERE                a copy of SIGNE with one byte changed where the signed hash covers it
ac_essai() {
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 7 -subj "/CN=${2:-Kavri AC essai}" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$1/ac.key" -out "$1/ac.crt" 2>/dev/null
}
certificat_essai() {
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "$3" -keyout "$1/$2.key" -out "$1/$2.csr" 2>/dev/null
  openssl x509 -req -sha256 -days 7 -in "$1/$2.csr" -CA "$1/ac.crt" -CAkey "$1/ac.key" -CAcreateserial \
    -out "$1/$2.crt" -extfile <(printf '%s\n' "$4") 2>/dev/null
  cat "$1/$2.crt" "$1/ac.crt" >"$1/$2-chaine.crt"
}
extensions_signature_code=$'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning'
alterer_essai() {
  python3 - "$1" "$2" <<'PY'
import sys
octets = bytearray(open(sys.argv[1], "rb").read())
octets[0x400] ^= 0xFF  # in the first section, covered by the signed hash
open(sys.argv[2], "wb").write(octets)
PY
}
