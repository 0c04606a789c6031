#!/usr/bin/env bash
# The signed launcher, with a test CA: the release step signs a copy of the
# Windows launcher; WinVerifyTrust under Wine accepts it and refuses a
# tampered or unsigned copy (Wine does not check the root); the publisher,
# told to trust the test CA, offers the signed launcher and refuses the
# tampered one, the unsigned one, one signed under another CA, and one of
# two signatures where either fails.
#   scripts/tests/signature-lanceur.sh BUILD_LINUX BUILD_WINDOWS
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(realpath "${1:?build folder of the Linux build}")
windows=$(realpath "${2:?build folder of the Windows build}")
source "$racine/scripts/bibliotheque/ac-essai.sh"

t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/ac" "$t/autre" "$t/l"
ac_essai "$t/ac"
certificat_essai "$t/ac" kavri "/CN=Kavri Launcher essai/O=Kavri" "$extensions_signature_code"
ac_essai "$t/autre" "Autre AC"
certificat_essai "$t/autre" kavri "/CN=Kavri Launcher essai/O=Kavri" "$extensions_signature_code"

lanceur=$windows/launcher/KavriLauncher.exe
cp "$lanceur" "$t/l/non-signe.exe"
cp "$lanceur" "$t/l/signe.exe"
bash "$racine/scripts/outils/signer-lanceur.sh" "$t/l/signe.exe" "$t/ac/kavri-chaine.crt" "$t/ac/kavri.key"
cp "$lanceur" "$t/l/autre-ac.exe"
bash "$racine/scripts/outils/signer-lanceur.sh" "$t/l/autre-ac.exe" "$t/autre/kavri-chaine.crt" "$t/autre/kavri.key"
alterer_essai "$t/l/signe.exe" "$t/l/altere.exe"
# A good signature nested under a primary one that fails: Windows shows the
# primary signer, so the file is refused whatever the nested one says.
cp "$t/l/autre-ac.exe" "$t/l/imbrique.exe"
osslsigncode sign -nest -certs "$t/ac/kavri-chaine.crt" -key "$t/ac/kavri.key" -h sha256 -n "Kavri Launcher" \
  -in "$t/l/imbrique.exe" -out "$t/l/imbrique.exe.signe" >/dev/null
mv -f "$t/l/imbrique.exe.signe" "$t/l/imbrique.exe"
# And the other way round: a good primary signature, a nested one that fails.
cp "$t/l/signe.exe" "$t/l/imbrique-autre.exe"
osslsigncode sign -nest -certs "$t/autre/kavri-chaine.crt" -key "$t/autre/kavri.key" -h sha256 -n "Kavri Launcher" \
  -in "$t/l/imbrique-autre.exe" -out "$t/l/imbrique-autre.exe.signe" >/dev/null
mv -f "$t/l/imbrique-autre.exe.signe" "$t/l/imbrique-autre.exe"

sortie=$(KAVRI_LANCEUR_SIGNE="Z:${t//\//\\}\\l" KAVRI_SHARDS_WINE=1 \
  bash "$racine/scripts/tests/sous-wine.sh" "$windows/tests/kavri_tests.exe" --gtest_filter='SignatureLanceur.*' 2>&1) ||
  { echo "$sortie" >&2; exit 1; }
echo "$sortie" | grep -q '^Wine: 1 passed' || { echo "$sortie" >&2; echo "the WinVerifyTrust test did not run" >&2; exit 1; }

publier=$linux/outils/kavri-publier
mkdir -p "$t/jeu"
echo jeu >"$t/jeu/jeu.exe"
"$publier" cles --prive "$t/cle" >/dev/null 2>&1
publication() {
  "$publier" publier --jeu "$t/jeu" --sortie "$t/sortie" --version 1 --cle "$t/cle" --exe jeu.exe \
    --launcher "$t/l/$1" --autorite-signature "$t/ac/ac.crt" >/dev/null 2>"$t/erreurs"
}
publication signe.exe || { cat "$t/erreurs" >&2; echo "the signed launcher was refused" >&2; exit 1; }
for refuse in altere.exe non-signe.exe autre-ac.exe imbrique.exe imbrique-autre.exe; do
  if publication "$refuse"; then echo "the publisher offered $refuse" >&2; exit 1; fi
  grep -q "signature Authenticode" "$t/erreurs" || { cat "$t/erreurs" >&2; exit 1; }
done
echo "signed launcher: verified by WinVerifyTrust and the publisher; tampered, unsigned, foreign and half-good nested ones refused"
