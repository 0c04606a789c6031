#!/usr/bin/env bash
# End-to-end test of the launcher in text mode: the real executables (the
# Linux one, and the Windows one under Wine) against a real nginx on loopback
# serving trees made by kavri-publier.
#   scripts/tests/bout-en-bout.sh BUILD_LINUX [BUILD_WINDOWS]
# The launcher tested is KavriLauncher-essai, which integrates the public key
# of the committed test key pair (tests/e2e/cle-essai.prive). The Windows
# build is skipped when BUILD_WINDOWS is not given.
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:?Linux build folder}")
build_windows=${2:+$(realpath "$2")}
publier=$build_linux/outils/kavri-publier
cle=$racine/tests/e2e/cle-essai.prive

# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"
# shellcheck source=scripts/bibliotheque/lanceur-texte.sh
source "$racine/scripts/bibliotheque/lanceur-texte.sh"

travail=$(mktemp -d /tmp/kavri-bout-en-bout.XXXXXX)
chmod 755 "$travail"  # nginx's workers read the published trees
arreter_nginx() { [ -d "$travail/nginx" ] && bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx"; }
trap 'arreter_nginx; rm -rf "$travail"' EXIT

# Runs the launcher as a subreaper's child: every process of the tree (the
# launcher, the one it restarts, and under Wine its helpers) is waited for;
# the statuses of the launcher processes, told by their process name, in
# $statuts.
lancer_arbre() {
  sortie=$(timeout 120 python3 - "${executant[@]}" "$lanceur" "$@" 2>&1 3>"$travail/statuts" <<'PY'
import ctypes, os, subprocess, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
subprocess.Popen(sys.argv[1:])
statuts = []
while True:
    try:
        # Looked at before it is reaped, while its name can still be read.
        info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT)
    except ChildProcessError:
        break
    try:
        with open(f"/proc/{info.si_pid}/stat") as f:
            nom = f.read().split("(", 1)[1].rsplit(")", 1)[0]
    except OSError:
        nom = ""
    _, s = os.waitpid(info.si_pid, 0)
    if nom.startswith("KavriLauncher"):
        statuts.append(os.waitstatus_to_exitcode(s))
os.write(3, " ".join(map(str, statuts)).encode())
PY
)
  statuts=$(cat "$travail/statuts")
}
# The line printed just before the final state shows the end of the
# download: as many bytes done as in all.
progression_finale() {
  grep -B1 -F "Le jeu est à jour." <<<"$1" | head -1 | grep -qE "^Téléchargement de la mise à jour…  ([^/]+) / \1( |$)"
}

scenario() {  # scenario NOM LANCEUR JEU_DEMO EXTENSION
  local nom=$1 lanceur_construit=$2 programme_jeu=$3 ext=$4
  echo "== $nom"
  local dossier=$travail/$nom
  source=$dossier/source
  jeu="$dossier/jeu-é ü"
  exe_jeu=bin/jeu$ext
  mkdir -p "$source/bin" "$source/Data/Etc" "$source/Données" "$jeu" "$dossier/lanceur"
  chmod 755 "$dossier"
  cp "$programme_jeu" "$source/$exe_jeu"
  for i in $(seq 1 40); do head -c $((i * 997)) /dev/urandom >"$source/Données/fichier-$i.dat"; done
  echo "réglages" >"$source/Data/Etc/ps-defaut.dat"
  echo "à changer" >"$source/change.txt"
  echo "à supprimer" >"$source/supprime.txt"
  # The launcher runs from a copy of its own, which a self-update may replace.
  lanceur=$dossier/lanceur/KavriLauncher-essai$ext
  cp "$lanceur_construit" "$lanceur"
  printf 'fr\r\n' >"$jeu/Langue.txt"
  local dossier_arg
  dossier_arg=$(argument_dossier "$jeu")

  local srv=$dossier/srv
  publier_version "$srv" 1
  url=$(bash "$racine/scripts/serveurs/servir-nginx.sh" --journal "$dossier" "$travail/nginx")
  ecrire_ini "${url}srv"
  local debut_scenario
  debut_scenario=$(wc -l <"$travail/nginx/acces.log" 2>/dev/null || echo 0)

  # 0. The command line: an unknown flag, the help.
  lancer -x -console
  verifier "ligne de commande : option inconnue, statut 2" [ "$statut" = 2 ]
  verifier "ligne de commande : l'usage" contient "$sortie" "-dossier"
  lancer -h
  verifier "ligne de commande : aide, statut 0" [ "$statut" = 0 ]

  # 1. A fresh install.
  lancer -console -dossier "$dossier_arg"
  verifier "installation : statut 0" [ "$statut" = 0 ]
  verifier "installation : état final" contient "$sortie" "Le jeu est à jour.  Version 1"
  verifier "installation : fichiers identiques" memes_fichiers "$source" "$jeu"
  verifier "installation : état enregistré" [ -f "$jeu/kavri-etat.json" ]
  verifier "installation : progression finale affichée" progression_finale "$sortie"
  [ "$statut" = 0 ] || echo "$sortie"

  # 2. Up to date: nothing downloaded. Two dashes, "=true" and -attendre
  # are the same text mode.
  lancer --console=true -attendre -dossier "$dossier_arg"
  verifier "à jour : statut 0" [ "$statut" = 0 ]
  verifier "à jour : une seule étape puis l'état final" \
    [ "$(printf '%s\n' "$sortie" | grep -c 'Téléchargement')" = 0 ]
  verifier "à jour : rien lancé" [ "$(lignes_jeu)" = 0 ]
  # Without -console, the Linux build has no window: the text mode, said on
  # stderr. The Windows build opens its window there, tested on a display of
  # its own by tests/fenetre.sh.
  if [ "$nom" = linux ]; then
    lancer -dossier "$dossier_arg"
    verifier "sans -console : mode texte, statut 0" [ "$statut" = 0 ]
    verifier "sans -console : dit sur la sortie d'erreur" contient "$sortie" "mode texte"
    verifier "sans -console : état final" contient "$sortie" "Le jeu est à jour.  Version 1"
  fi
  if [ -n "$ext" ]; then
    # On a real console (a pseudo-terminal gives Wine one) the text arrives
    # whole, accents and "…" included, whatever the console's code page.
    local console
    console=$(LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "${executant[@]}" "$lanceur" -console -dossier "$dossier_arg")" /dev/null 2>&1)
    statut=$?
    verifier "console : statut 0" [ "$statut" = 0 ]
    verifier "console : texte lisible" contient "$console" "Le jeu est à jour.  Version 1"
    verifier "console : étape lisible" contient "$console" "Recherche des mises à jour…"
  fi

  # 3. An update that changes, adds and deletes files.
  echo "changé" >"$source/change.txt"
  echo "nouveau" >"$source/Données/nouveau.txt"
  rm "$source/supprime.txt"
  publier_version "$srv" 2
  lancer -console -jouer -dossier "$dossier_arg"
  verifier "mise à jour : statut 0" [ "$statut" = 0 ]
  verifier "mise à jour : version 2" contient "$sortie" "Le jeu est à jour.  Version 2"
  verifier "mise à jour : fichiers identiques" memes_fichiers "$source" "$jeu"
  verifier "mise à jour : fichier supprimé" [ ! -e "$jeu/supprime.txt" ]
  verifier "mise à jour : lancement annoncé" contient "$sortie" "Lancement du jeu…"
  verifier "mise à jour : jeu lancé" attendre_lignes_jeu 1
  verifier "mise à jour : jeu lancé avec ses arguments" grep -qx "jeu lancé -demo" "$jeu/jeu-lance.txt"
  verifier "mise à jour : réglages par défaut posés" [ -f "$jeu/Data/Etc/ps.dat" ]
  verifier "mise à jour : journal du lancement" grep -q "jeu lancé : .*(pid [0-9]*)" "$jeu/kavri-launcher.log"
  [ "$statut" = 0 ] || echo "$sortie"

  # 4. Server down, game installed, -console -jouer: error, game started, status 1.
  local avant
  avant=$(lignes_jeu)
  local port_ferme
  port_ferme=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  ecrire_ini "http://127.0.0.1:$port_ferme/"
  lancer -console -jouer -dossier "$dossier_arg"
  verifier "serveur injoignable : statut 1" [ "$statut" = 1 ]
  verifier "serveur injoignable : ligne d'erreur" contient "$sortie" "Impossible de joindre le serveur de mises à jour."
  verifier "serveur injoignable : ligne ERREUR" contient "$sortie" "ERREUR : serveur de mises à jour injoignable"
  verifier "serveur injoignable : jeu lancé quand même" attendre_lignes_jeu $((avant + 1))
  ecrire_ini "${url}srv"

  # 5. A manifest with a bad signature.
  cp "$srv/manifest.json.sig" "$dossier/sig"
  head -c 64 /dev/zero | base64 -w0 >"$srv/manifest.json.sig"
  lancer -console -dossier "$dossier_arg"
  verifier "signature invalide : statut 1" [ "$statut" = 1 ]
  verifier "signature invalide : message" contient "$sortie" "Mise à jour refusée : fichier de version non authentique. Prévenez l'équipe."
  verifier "signature invalide : fichiers intacts" memes_fichiers "$source" "$jeu"
  cp "$dossier/sig" "$srv/manifest.json.sig"

  # 6. A manifest older than the installed version.
  local source_v2=$source
  publier_version "$dossier/srv-ancien" 1
  ecrire_ini "${url}srv-ancien"
  lancer -console -dossier "$dossier_arg"
  verifier "manifeste plus ancien : statut 1" [ "$statut" = 1 ]
  verifier "manifeste plus ancien : message" contient "$sortie" "Mise à jour refusée."
  verifier "manifeste plus ancien : fichiers intacts" memes_fichiers "$source_v2" "$jeu"
  ecrire_ini "${url}srv"

  # 7. A self-update in text mode: the new launcher (other bytes) replaces the
  # running one, which restarts it with the same arguments.
  cp "$lanceur_construit" "$dossier/nouveau-lanceur$ext"
  printf 'octets de plus' >>"$dossier/nouveau-lanceur$ext"
  publier_version "$srv" 3 --launcher "$dossier/nouveau-lanceur$ext"
  lancer_arbre -console -dossier "$dossier_arg"
  verifier "relance : ligne de redémarrage" contient "$sortie" "Launcher mis à jour, redémarrage…"
  verifier "relance : le nouveau processus va jusqu'au bout" contient "$sortie" "Le jeu est à jour.  Version 3"
  verifier "relance : tous les processus finissent par 0 ($statuts)" \
    bash -c '[ -n "$1" ] && [ "$(tr -d " 0" <<<"$1")" = "" ] && [ "$(wc -w <<<"$1")" -ge 2 ]' _ "$statuts"
  verifier "relance : l'exécutable est le nouveau" cmp -s "$lanceur" "$dossier/nouveau-lanceur$ext"
  verifier "relance : l'ancien est supprimé" [ ! -e "$lanceur.ancien" ]
  lancer -console -dossier "$dossier_arg"
  verifier "relance : ensuite à jour sans redémarrage" \
    bash -c '[ "$1" = 0 ] && ! grep -q redémarrage <<<"$2"' _ "$statut" "$sortie"
  [ "$rates" = 0 ] || echo "$sortie"

  # 8. A chunked update: a change inside a large file (its object stored raw)
  # and a large file renamed and changed (gzip members) cost about the bytes
  # that changed, in a few requests each.
  donnees_fixes "$source/Données/gros.dat" $((48 << 20)) 1 brut
  donnees_fixes "$source/Données/avant.dat" $((12 << 20)) 2 texte
  publier_version "$srv" 4
  lancer -console -dossier "$dossier_arg"
  verifier "morceaux : version 4 installée" contient "$sortie" "Le jeu est à jour.  Version 4"
  retoucher "$source/Données/gros.dat" 20000003 3 brut
  mv "$source/Données/avant.dat" "$source/Données/après.dat"
  retoucher "$source/Données/après.dat" 5000001 4 texte
  publier_version "$srv" 5
  local debut_journal
  debut_journal=$(wc -l <"$travail/nginx/acces.log")
  lancer -console -dossier "$dossier_arg"
  verifier "morceaux : statut 0" [ "$statut" = 0 ]
  verifier "morceaux : version 5" contient "$sortie" "Le jeu est à jour.  Version 5"
  verifier "morceaux : fichiers identiques" memes_fichiers "$source" "$jeu"
  verifier "morceaux : progression finale affichée" progression_finale "$sortie"
  tail -n +"$((debut_journal + 1))" "$travail/nginx/acces.log" >"$dossier/acces-maj.log"
  local bilan_octets
  bilan_octets=$(octets_envoyes "$srv/manifest.json" "$dossier/acces-maj.log" "Données/gros.dat" "Données/après.dat")
  echo "   octets envoyés par nginx (fichier requêtes octets) : $bilan_octets"
  verifier "morceaux : 1 Mio changé, au plus 1,3 Mo et 8 requêtes" \
    octets_dans_le_but "$bilan_octets" "Données/gros.dat" 1300000
  verifier "morceaux : renommé et 1 Mio changé, au plus 1,6 Mo et 8 requêtes" \
    octets_dans_le_but "$bilan_octets" "Données/après.dat" 1600000
  [ "$rates" = 0 ] || echo "$sortie"

  # 9. Channels: a beta channel published beside the default one, at a
  # higher version; the player who chooses it gets it, and back on the
  # default channel gets its lower release.
  local source_beta=$dossier/source-beta
  cp -a "$source" "$source_beta"
  echo "seulement en bêta" >"$source_beta/Données/bêta.txt"
  echo "changé en bêta" >"$source_beta/change.txt"
  source=$source_beta publier_version "$srv" 7 --canal beta
  printf 'canal=beta\r\n' >>"$jeu/kavri-launcher.ini"
  lancer -console -dossier "$dossier_arg"
  verifier "canal beta : statut 0" [ "$statut" = 0 ]
  verifier "canal beta : version 7 et son canal" contient "$sortie" "Le jeu est à jour.  Version 7  ·  Canal : beta"
  verifier "canal beta : fichiers identiques" memes_fichiers "$source_beta" "$jeu"
  # A rollout in the beta channel, promoted there by deployer --canal beta.
  echo "changé en bêta 8" >"$source_beta/change.txt"
  source=$source_beta publier_version "$srv" 8 --canal beta --part 1
  verifier "canal beta : deployer --canal beta --part 100" promouvoir_beta
  lancer -console -dossier "$dossier_arg"
  verifier "canal beta promu : version 8 et son canal" contient "$sortie" "Le jeu est à jour.  Version 8  ·  Canal : beta"
  verifier "canal beta promu : fichiers identiques" memes_fichiers "$source_beta" "$jeu"
  ecrire_ini "${url}srv"
  lancer -console -dossier "$dossier_arg"
  verifier "retour au canal par défaut : statut 0" [ "$statut" = 0 ]
  verifier "retour au canal par défaut : version 5, plus basse" contient "$sortie" "Le jeu est à jour.  Version 5"
  verifier "retour au canal par défaut : fichiers identiques" memes_fichiers "$source" "$jeu"
  [ "$rates" = 0 ] || echo "$sortie"
  # 10. The outcome reports of the runs above, read back from nginx's log: the
  # runs that reached it (all but the one of step 4, whose server was down)
  # are 14 (a step that adds a run adds one here), 2 of them failed: the bad
  # signature and the older manifest.
  # Each launcher waits for its report before it exits; nginx may log it
  # just after.
  local journal_bilan=$dossier/acces-bilan.log bilan
  attendre_bilans() {
    tail -n +"$((debut_scenario + 1))" "$travail/nginx/acces.log" >"$journal_bilan"
    [ "$(grep -c 'kavri-bilan?' "$journal_bilan")" -ge 14 ]
  }
  local fin=$((SECONDS + 20))
  until attendre_bilans || [ "$SECONDS" -ge "$fin" ]; do sleep 0.05; done
  bilan=$("$publier" bilan "$journal_bilan")
  echo "$bilan" | sed 's/^/   /'
  verifier "bilan : 14 exécutions, 12 réussies" contient "$bilan" "total : 14 exécution(s), 12 réussie(s) (85.7 %)"
  verifier "bilan : échecs par catégorie" \
    bash -c 'grep -A1 "^total :" <<<"$1" | grep -qx "  échecs : perime 1, signature 1"' _ "$bilan"
  verifier "bilan : sans manifeste, les deux échecs" \
    contient "$bilan" "version inconnue (aucun manifeste reçu) : 2 exécution(s), 0 réussie(s)"
  verifier "bilan : version 3, le launcher, son successeur et une vérification" \
    contient "$bilan" "version 3 : 3 exécution(s), 3 réussie(s)"
  verifier "bilan : version 5, des octets épargnés par les morceaux" \
    bash -c 'grep -A3 "^version 5 : 2 exécution(s), 2 réussie(s)" <<<"$1" | grep -qE "épargnés par les morceaux : [1-9]"' _ "$bilan"
  verifier "bilan : aucune ligne illisible" contient "$bilan" "lignes illisibles : 0"

  arreter_nginx
}

# Promotes the beta channel's rollout in $srv; deployer reads only a key
# that its owner alone may read.
promouvoir_beta() {
  install -m 600 "$cle" "$dossier/cle-proprietaire" &&
    "$publier" deployer --sortie "$srv" --cle "$dossier/cle-proprietaire" --canal beta --part 100 >/dev/null &&
    chmod -R a+rX "$srv"
}

# Writes N bytes that are the same at every run (seeded): random ("brut",
# which gzip does not shrink) or random text ("texte", which it does).
donnees_fixes() {  # donnees_fixes FICHIER N GRAINE brut|texte
  python3 - "$@" <<'PY'
import base64, random, sys
chemin, n, graine, genre = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
r = random.Random(graine)
octets = r.randbytes(n) if genre == "brut" else base64.b64encode(r.randbytes(n * 3 // 4 + 3))[:n]
open(chemin, "wb").write(octets)
PY
}
# Overwrites 1 MiB of FICHIER from byte POSITION on with other fixed data.
retoucher() {  # retoucher FICHIER POSITION GRAINE brut|texte
  donnees_fixes "$travail/retouche" $((1 << 20)) "$3" "$4"
  dd if="$travail/retouche" of="$1" bs=1M seek="$2" oflag=seek_bytes conv=notrunc status=none
}
# For each game path: its name, then the requests and the bytes (headers
# included) that nginx sent for its object and its index, from an access log.
octets_envoyes() {  # octets_envoyes MANIFESTE JOURNAL CHEMIN...
  python3 - "$@" <<'PY'
import json, sys
manifeste, journal, chemins = sys.argv[1], sys.argv[2], sys.argv[3:]
entrees = {f["c"]: f for f in json.load(open(manifeste, encoding="utf-8"))["fichiers"]}
lignes = [l.split(" ", 2) for l in open(journal, encoding="utf-8", errors="replace")]
for c in chemins:
    f = entrees[c]
    noms = [f["h"]] + ([f["index"]["h"]] if "index" in f else [])
    vues = [(int(octets), requete) for _, octets, requete in lignes if any(n in requete for n in noms)]
    print(c.replace(" ", "_"), len(vues), sum(o for o, _ in vues), end=" ")
PY
}
octets_dans_le_but() {  # octets_dans_le_but BILAN CHEMIN MAXIMUM
  python3 - "$@" <<'PY'
import sys
bilan, chemin, maximum = sys.argv[1].split(), sys.argv[2].replace(" ", "_"), int(sys.argv[3])
i = bilan.index(chemin)
requetes, octets = int(bilan[i + 1]), int(bilan[i + 2])
sys.exit(0 if 0 < requetes <= 8 and octets <= maximum else 1)
PY
}

executant=()
scenario linux "$build_linux/tests/e2e/KavriLauncher-essai" "$build_linux/tests/e2e/kavri-jeu-demo" "" 
if [ -n "$build_windows" ]; then
  preparer_wine "$build_windows"
  scenario windows "$build_windows/tests/e2e/KavriLauncher-essai.exe" "$build_windows/tests/e2e/kavri-jeu-demo.exe" .exe
fi

bilan
