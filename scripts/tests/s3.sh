#!/usr/bin/env bash
# Serving from object storage behind a CDN, on real engines: a single-node
# Ceph with its S3 gateway (radosgw) and Varnish with the repository's
# configuration, both started here on loopback in folders of their own and
# stopped on every way out. kavri-publier publishes to a bucket; the
# launchers (Linux, and Windows under Wine) install through Varnish.
#   scripts/tests/s3.sh BUILD_LINUX [BUILD_WINDOWS]
set -uo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
build_linux=$(realpath "${1:?Linux build folder}")
build_windows=${2:+$(realpath "$2")}
publier=$build_linux/outils/kavri-publier
lanceur=$build_linux/tests/e2e/KavriLauncher-essai
cle=$racine/tests/e2e/cle-essai.prive
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)

# shellcheck source=scripts/bibliotheque/verifications.sh
source "$racine/scripts/bibliotheque/verifications.sh"

travail=$(mktemp -d /tmp/kavri-s3.XXXXXX)
pids_relais=()
arreter_tout() {
  for p in "${pids_relais[@]}"; do kill "$p" 2>/dev/null; done
  bash "$racine/scripts/serveurs/demarrer-varnish.sh" --arreter "$travail/varnish"
  bash "$racine/scripts/serveurs/demarrer-varnish.sh" --arreter "$travail/varnish-petit"
  bash "$racine/scripts/serveurs/demarrer-ceph.sh" --arreter "$travail/ceph"
  rm -rf "$travail"
}
trap arreter_tout EXIT

echo "== engines"
origine=$(bash "$racine/scripts/serveurs/demarrer-ceph.sh" "$travail/ceph") || { echo "Ceph n'a pas démarré"; exit 1; }
identifiants=$travail/ceph/identifiants
port_origine=${origine##*:}
cdn=$(bash "$racine/scripts/serveurs/demarrer-varnish.sh" "$travail/varnish" "$port_origine") || { echo "Varnish n'a pas démarré"; exit 1; }
bash "$racine/scripts/serveurs/creer-seau.sh" "$travail/ceph" "$origine" kavri
base_origine=$origine/kavri/jeu/
base_cdn=$cdn/kavri/jeu/
varnishstat_() { varnishstat -n "$travail/varnish/varnish" -1 -f "$1" | awk '{print $2}'; }

source=$travail/source
sortie=$travail/sortie
mkdir -p "$source/bin" "$source/Données"
echo "jeu" >"$source/bin/jeu.exe"
for i in $(seq 1 12); do head -c $((i * 3001)) /dev/urandom >"$source/Données/fichier-$i.dat"; done
echo "version 1" >"$source/version.txt"

# publier_seau VERSION [OPTIONS...]: publishes the source to the bucket.
publier_seau() {
  local version=$1
  shift
  "$publier" publier --jeu "$source" --sortie "${sortie_publier:-$sortie}" --version "$version" --cle "$cle" --exe bin/jeu.exe \
    --s3-point "$origine" --s3-seau kavri --s3-prefixe jeu --identifiants "${identifiants_publier:-$identifiants}" --max-age-manifeste 2 "$@" \
    >"$travail/publier.log" 2>&1
}
# installer DOSSIER BASE [LANCEUR...]: one launcher run in text mode; output in $sortie_lanceur.
installer() {
  local jeu=$1 base=$2
  shift 2
  mkdir -p "$jeu"
  printf 'fr\r\n' >"$jeu/Langue.txt"
  printf 'url=%s\r\n' "$base" >"$jeu/kavri-launcher.ini"
  local cmd=("$@")
  [ ${#cmd[@]} -eq 0 ] && cmd=("$lanceur")
  local dossier_arg=$jeu
  [[ "${cmd[-1]}" == *.exe ]] && dossier_arg="Z:${jeu//\//\\}"
  sortie_lanceur=$("${cmd[@]}" -console -dossier "$dossier_arg" 2>&1)
}
contenu() {
  (cd "$1" && find . -type f ! -name 'kavri-*' ! -name 'Langue.txt' ! -path './kavri-temp/*' -print0 | sort -z | xargs -0 sha256sum)
}
memes_fichiers() { [ "$(contenu "$1")" = "$(contenu "$2")" ]; }
contient() { grep -qF -- "$2" <<<"$1"; }
copie_source() { rm -rf "$travail/v$1" && cp -r "$source" "$travail/v$1"; }

s3_() { s3cmd -q -c "$travail/ceph/s3cfg" "$@"; }
code_http() { curl -s -o /dev/null -w '%{http_code}' "$1"; }

echo "== publication of version 1 to the bucket"
mkdir -p "$sortie/notes"
echo "mot de passe" >"$sortie/notes/operateur.txt"
cp "$cle" "$sortie/notes/copie.prive"
cp "$identifiants" "$sortie/identifiants"
identifiants_publier=$sortie/identifiants publier_seau 1
verifier "identifiants dans la sortie : refusé" [ $? = 1 ]
verifier "identifiants dans la sortie : le message le dit" grep -q "serait publié" "$travail/publier.log"
rm "$sortie/identifiants"
publier_seau 1
verifier "v1 : publiée" [ $? = 0 ]
for f in notes/operateur.txt notes/copie.prive; do
  verifier "fichier étranger de la sortie non publié : $f" [ "$(code_http "$base_origine$f")" != 200 ]
done
copie_source 1
objet=$(python3 -c 'import json,sys; f=json.load(open(sys.argv[1]))["fichiers"][0]; h=f["h"]; print("fichiers/%s/%s%s" % (h[:2], h, ".gz" if f.get("z") else ""))' "$sortie/manifest.json")
entetes_objet=$(curl -sI "$base_origine$objet")
entetes_manifeste=$(curl -sI "${base_origine}manifest.json")
entetes_sig=$(curl -sI "${base_origine}manifest.json.sig")
verifier "objet : immuable, en cache un an" contient "$entetes_objet" "Cache-Control: public, max-age=31536000, immutable"
verifier "manifeste et signature : le même max-age court" \
  [ "$(grep -i '^cache-control' <<<"$entetes_manifeste")" = "$(grep -i '^cache-control' <<<"$entetes_sig")" ]
verifier "manifeste : max-age 2" contient "$entetes_manifeste" "Cache-Control: public, max-age=2"
verifier "manifeste : type JSON" contient "$entetes_manifeste" "Content-Type: application/json"
verifier "le verrou du seau est levé" [ "$(curl -s -o /dev/null -w '%{http_code}' "${base_origine}.kavri-verrou")" != 200 ]
verifier "identifiants : absents du journal" bash -c "! grep -qF \"\$(grep secret '$identifiants' | cut -d= -f2 | tr -d ' ')\" '$travail/publier.log'"
publier_seau 1
verifier "relance : rien de renvoyé que la signature et le manifeste" grep -q "seau : 2 envoyés" "$travail/publier.log"
# A re-signature sends the new pair only; its key file must be owner-only.
install -m 600 "$cle" "$travail/cle-resigner"
"$publier" resigner --sortie "$sortie" --cle "$travail/cle-resigner" --expire-jours 7 --s3-point "$origine" \
  --s3-seau kavri --s3-prefixe jeu --identifiants "$identifiants" --max-age-manifeste 2 >"$travail/publier.log" 2>&1
verifier "resigner : rien de renvoyé que la signature et le manifeste" grep -q "seau : 2 envoyés" "$travail/publier.log"
verifier "resigner : le seau sert le manifeste signé de nouveau" cmp -s <(curl -s "${base_origine}manifest.json") "$sortie/manifest.json"
# An object altered in the bucket, same size, is found by its MD5 and sent again.
head -c "$(stat -c %s "$sortie/$objet")" /dev/urandom >"$travail/altere"
s3_ put "$travail/altere" "s3://kavri/jeu/$objet"
publier_seau 1
verifier "objet altéré : renvoyé" grep -q "objets à envoyer : 1 " "$travail/publier.log"
verifier "objet altéré : remis" cmp -s <(curl -s "$base_origine$objet") "$sortie/$objet"
# Another run's lock: refused, and left as it was (the gateway honours If-None-Match).
printf 'publication\nhote=autre-poste\nversion=7\ndepuis=x\njeton=etranger\n' >"$travail/verrou"
s3_ put "$travail/verrou" s3://kavri/jeu/.kavri-verrou
publier_seau 1
verifier "verrou d'un autre : refusé" [ $? = 1 ]
verifier "verrou d'un autre : nommé dans le message" grep -q "autre-poste" "$travail/publier.log"
verifier "verrou d'un autre : laissé en place" grep -q "jeton=etranger" <(curl -s "${base_origine}.kavri-verrou")
s3_ del s3://kavri/jeu/.kavri-verrou

echo "== install through Varnish"
installer "$travail/joueur1" "$base_cdn"
verifier "linux : installation par Varnish" contient "$sortie_lanceur" "Le jeu est à jour.  Version 1"
verifier "linux : fichiers identiques" memes_fichiers "$source" "$travail/joueur1"
avant_hit=$(varnishstat_ MAIN.cache_hit)
avant_back=$(varnishstat_ MAIN.backend_req)
installer "$travail/joueur2" "$base_cdn"
nobjets=$(find "$sortie/fichiers" -type f | wc -l)
verifier "second joueur : installé" memes_fichiers "$source" "$travail/joueur2"
verifier "second joueur : chaque objet servi du cache (≥ $nobjets succès)" \
  [ $(($(varnishstat_ MAIN.cache_hit) - avant_hit)) -ge "$nobjets" ]
verifier "second joueur : aucune requête à l'origine" [ "$(varnishstat_ MAIN.backend_req)" = "$avant_back" ]
plage=$(curl -s -o /dev/null -w '%{http_code}' -H 'Cache-Control: no-cache' -r 10- "$base_cdn$objet")
verifier "Range servi par Varnish (206)" [ "$plage" = 206 ]
if [ -n "$build_windows" ] && [ -n "$wine" ]; then
  export WINEPREFIX=$build_windows/wine WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  installer "$travail/joueur-windows" "$base_cdn" "$wine" "$build_windows/tests/e2e/KavriLauncher-essai.exe"
  verifier "windows : installation par Varnish" contient "$sortie_lanceur" "Le jeu est à jour.  Version 1"
  verifier "windows : fichiers identiques" memes_fichiers "$source" "$travail/joueur-windows"
fi

echo "== interrupted publications of version 2: the bucket serves version 1"
echo "version 2" >"$source/version.txt"
head -c 40000 /dev/urandom >"$source/Données/nouveau.dat"
copie_source 2
# Each row stops the publication after k uploads of its run, as a crash
# would; each run goes on from what the previous ones left. Version 2 has
# two new objects, then the signature, then the manifest.
lignes=("0|après le verrou seul" "1|après un objet sur deux" "1|après tous les objets, avant la signature")
for ligne in "${lignes[@]}"; do
  k=${ligne%%|*} quoi=${ligne#*|}
  KAVRI_ESSAI_ARRET_ENVOI=$k publier_seau 2
  verifier "$quoi : échec annoncé" [ $? = 1 ]
  [ "$quoi" = "après le verrou seul" ] && verifier "version 2 : deux objets nouveaux" grep -q "objets à envoyer : 2 " "$travail/publier.log"
  dossier=$travail/interrompu-${#quoi}
  installer "$dossier" "$base_origine"
  verifier "$quoi : l'origine sert la version 1" contient "$sortie_lanceur" "Le jeu est à jour.  Version 1"
  verifier "$quoi : installation entière" memes_fichiers "$travail/v1" "$dossier"
done
verifier "les objets étaient tous envoyés" grep -q "objets à envoyer : 1 " "$travail/publier.log"
verifier "publication interrompue : son manifeste n'est pas dans l'historique" [ ! -e "$sortie/manifestes/manifest-v2.json" ]
# Between the signature and the manifest the pair disagrees: a launcher
# refuses it and keeps the installed game; the rerun completes the pair.
KAVRI_ESSAI_ARRET_ENVOI=1 publier_seau 2
verifier "après la signature : plus aucun objet à envoyer" grep -q "objets à envoyer : 0 " "$travail/publier.log"
installer "$travail/joueur1" "$base_origine"
verifier "après la signature, avant le manifeste : refusé, jeu intact" memes_fichiers "$travail/v1" "$travail/joueur1"
verifier "après la signature : la paire rompue est dite, avec sa réparation" grep -q "^  kavri-publier publier --jeu " "$travail/publier.log"
verifier "le verrou d'une publication interrompue reste" [ "$(curl -s -o /dev/null -w '%{http_code}' "${base_origine}.kavri-verrou")" = 200 ]
"$publier" ramasser --sortie "$sortie" --grace 0 --s3-point "$origine" --s3-seau kavri --s3-prefixe jeu \
  --identifiants "$identifiants" >"$travail/ramasser.log" 2>&1
verifier "ramassage refusé tant que la publication n'est pas achevée" [ $? = 1 ]
sortie_publier=$travail/sortie-autre publier_seau 2
verifier "une autre sortie pendant la publication interrompue : refusée" [ $? = 1 ]
verifier "une autre sortie : le verrou est nommé" grep -q "kavri-verrou" "$travail/publier.log"
publier_seau 2
verifier "relance : achevée" [ $? = 0 ]
verifier "relance : son manifeste entre dans l'historique" cmp -s "$sortie/manifestes/manifest-v2.json" "$sortie/manifest.json"
verifier "relance : seuls la signature et le manifeste restaient" grep -q "seau : 2 envoyés" "$travail/publier.log"
installer "$travail/interrompu-fin" "$base_origine"
verifier "relance : l'origine sert la version 2" contient "$sortie_lanceur" "Le jeu est à jour.  Version 2"
publier_seau 1
verifier "version 1 sur la version 2 servie : refusée" [ $? = 1 ]
verifier "version inférieure : le message le dit" grep -q "sert la version 2" "$travail/publier.log"
publier_seau 2
verifier "version 2 de nouveau, même contenu : acceptée" [ $? = 0 ]

echo "== the manifest through Varnish is fresh within its max-age"
fin=$((SECONDS + 8))
until [ "$(curl -s "${base_cdn}manifest.json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])')" = 2 ] || [ $SECONDS -ge $fin ]; do
  sleep 0.2
done
installer "$travail/joueur1" "$base_cdn"
verifier "Varnish sert la version 2 après le max-age" contient "$sortie_lanceur" "Le jeu est à jour.  Version 2"
verifier "mise à jour par Varnish : fichiers identiques" memes_fichiers "$travail/v2" "$travail/joueur1"

# A purge of the signature drops the manifest with it: both come from the origin next.
curl -s -o /dev/null "${base_cdn}manifest.json" && curl -s -o /dev/null "${base_cdn}manifest.json.sig"
purge=$(curl -s -o /dev/null -w '%{http_code}' -X PURGE "${base_cdn}manifest.json.sig")
cache_apres() { curl -s -D- -o /dev/null "$1" | tr -d '\r' | awk -F': ' 'tolower($1) == "x-cache" {print $2}'; }
verifier "PURGE de la signature : accepté" [ "$purge" = 200 ]
verifier "PURGE de la signature : le manifeste aussi revient de l'origine" [ "$(cache_apres "${base_cdn}manifest.json")" = MISS ]
verifier "PURGE de la signature : la signature revient de l'origine" [ "$(cache_apres "${base_cdn}manifest.json.sig")" = MISS ]
verifier "un objet reste en cache" [ "$(cache_apres "$base_cdn$objet")" = HIT ]

echo "== version 3 published while a player downloads version 2 through Varnish"
# A slow relay in front of Varnish keeps the download going while the
# publication runs; the player must end with a whole version 2 or 3.
head -c 3000000 /dev/urandom >"$source/Données/gros.dat"
publier_seau 3
verifier "v3 (le gros fichier) publiée" [ $? = 0 ]
copie_source 3
cp -r "$sortie" "$travail/sortie-en-retard"
fin=$((SECONDS + 8))
until curl -s "${base_cdn}manifest.json" | grep -q gros || [ $SECONDS -ge $fin ]; do sleep 0.2; done
exec 3< <(python3 "$racine/scripts/serveurs/relais-lent.py" "${cdn##*:}" 1000000)
read -r port_relais <&3
pids_relais+=($!)
( installer "$travail/concurrent" "http://127.0.0.1:$port_relais/kavri/jeu/"; echo "$sortie_lanceur" >"$travail/concurrent.log" ) &
pid_joueur=$!
fin=$((SECONDS + 30))
until compgen -G "$travail/concurrent/kavri-temp/*.part" >/dev/null || [ $SECONDS -ge $fin ]; do sleep 0.05; done
en_cours() { compgen -G "$travail/concurrent/kavri-temp/*.part" >/dev/null; }
verifier "concurrent : téléchargement en cours" en_cours
echo "version 4" >"$source/version.txt"
rm "$source/Données/fichier-1.dat"
publier_seau 4
verifier "v4 publiée pendant le téléchargement" [ $? = 0 ]
copie_source 4
wait "$pid_joueur"
resultat=$(cat "$travail/concurrent.log")
if contient "$resultat" "Version 3"; then attendu=$travail/v3; else attendu=$travail/v4; fi
verifier "concurrent : version 3 ou 4, entière" memes_fichiers "$attendu" "$travail/concurrent"

echo "== garbage collection of the bucket"
propre_v1=$(python3 - "$sortie" <<'PY'
import json, sys
m = {v: json.load(open(f"{sys.argv[1]}/manifestes/manifest-v{v}.json")) for v in (1, 3, 4)}
gardes = {f["h"] for v in (3, 4) for f in m[v]["fichiers"]}
for f in m[1]["fichiers"]:
    if f["h"] not in gardes:
        print("fichiers/%s/%s%s" % (f["h"][:2], f["h"], ".gz" if f.get("z") else ""))
PY
)
ramasser() { "$publier" ramasser --sortie "$sortie" --garder 2 --s3-point "$origine" --s3-seau kavri \
  --s3-prefixe jeu --identifiants "$identifiants" "$@" >"$travail/ramasser.log" 2>&1; }
# A wrong secret: the collection stops at its first request, with the store's reason.
(umask 077 && sed 's/^\(aws_secret_access_key *= *\).*/\1faux/' "$identifiants" >"$travail/identifiants-faux")
"$publier" ramasser --sortie "$sortie" --s3-point "$origine" --s3-seau kavri --s3-prefixe jeu \
  --identifiants "$travail/identifiants-faux" >"$travail/ramasser.log" 2>&1
verifier "ramassage avec un faux secret : la raison du stockage" grep -q "HTTP 403 (SignatureDoesNotMatch" "$travail/ramasser.log"
"$publier" ramasser --sortie "$travail/sortie-en-retard" --garder 2 --grace 0 --s3-point "$origine" --s3-seau kavri \
  --s3-prefixe jeu --identifiants "$identifiants" >"$travail/ramasser.log" 2>&1
verifier "copie en retard de la sortie : ramassage refusé" [ $? = 1 ]
verifier "copie en retard : le message le dit" grep -q "sert la version 4" "$travail/ramasser.log"
ramasser
verifier "délai de grâce par défaut : rien de retiré, tout est récent" grep -q "^retirés : 0 " "$travail/ramasser.log"
[ -n "$propre_v1" ] || rate "fixture : la version 1 a un objet à elle"
# A name with ".." that another tool put under the prefix is not ours: left alone, and told.
printf 'autre outil' >"$travail/etranger"
s3_ put "$travail/etranger" "s3://kavri/jeu/fichiers/../etranger"
ramasser --grace 0 --essai
verifier "essai : annonce les objets de la version 1 seule" grep -qF "à retirer : $(head -1 <<<"$propre_v1")" "$travail/ramasser.log"
verifier "essai : rien de retiré" [ "$(curl -s -o /dev/null -w '%{http_code}' "$base_origine$(head -1 <<<"$propre_v1")")" = 200 ]
ramasser --grace 0
verifier "ramassage : réussi" [ $? = 0 ]
verifier "ramassage : le nom étranger laissé, et dit" grep -qF "laissé, nom qui n'est pas celui d'un objet publié : fichiers/../etranger" "$travail/ramasser.log"
retires_ok=true
# Missing, an object answers 404, or 403 to an anonymous reader that may not list the bucket.
for o in $propre_v1; do [ "$(curl -s -o /dev/null -w '%{http_code}' "$base_origine$o")" != 200 ] || retires_ok=false; done
verifier "ramassage : les objets de la seule version 1 retirés" $retires_ok
verifier "ramassage : chaque retrait affiché" [ "$(grep -c '^retiré : ' "$travail/ramasser.log")" = "$(wc -w <<<"$propre_v1")" ]
# A player on the previous version (2) still finds every object it names.
presents_ok=true
while read -r o; do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "$base_origine$o")" = 200 ] || presents_ok=false
done < <(python3 -c 'import json,sys
for f in json.load(open(sys.argv[1]))["fichiers"]:
    print("fichiers/%s/%s%s" % (f["h"][:2], f["h"], ".gz" if f.get("z") else ""))' "$sortie/manifestes/manifest-v3.json")
verifier "ramassage : chaque objet de la version précédente reste" $presents_ok
installer "$travail/concurrent" "$base_origine"
verifier "le joueur reprend et passe à la version 4" contient "$sortie_lanceur" "Le jeu est à jour.  Version 4"
verifier "version 4 : fichiers identiques" memes_fichiers "$travail/v4" "$travail/concurrent"

echo "== a staged rollout and a channel through Varnish"
# Twenty players on version 4 (one under Wine when the Windows build is
# given); version 5 goes to half of them, is halted, then promoted, each step
# seen through the CDN within the manifest's max-age; then one player
# follows the beta channel and comes back.
seau_() {  # seau_ COMMAND [OPTIONS...]: a publisher command on the bucket
  local commande=$1
  shift
  "$publier" "$commande" --sortie "$sortie" --cle "$travail/cle-resigner" --s3-point "$origine" --s3-seau kavri \
    --s3-prefixe jeu --identifiants "$identifiants" --max-age-manifeste 2 "$@" >"$travail/publier.log" 2>&1
}
joueurs=()
for i in $(seq 1 19); do joueurs+=("$travail/deploiement/$i"); done
# Runs every player once through the CDN, side by side.
tour_joueurs() {
  local j pids=()
  for j in "${joueurs[@]}"; do ( installer "$j" "$base_cdn" ) & pids+=($!); done
  if [ -n "$build_windows" ] && [ -n "$wine" ]; then
    installer "$travail/deploiement/windows" "$base_cdn" "$wine" "$build_windows/tests/e2e/KavriLauncher-essai.exe"
  fi
  wait "${pids[@]}"
}
# "P V F": players, players on version 5, and players not on the version
# (state and content) that their place and the share PART (ten-thousandths)
# call for.
constater_joueurs() {
  python3 - "$1" "$travail/deploiement" <<'PY'
import json, os, sys
part, dossier = int(sys.argv[1]), sys.argv[2]
n = v5 = faux = 0
for nom in os.listdir(dossier):
    e = json.load(open(os.path.join(dossier, nom, "kavri-etat.json")))
    n += 1
    v5 += e.get("version") == 5
    attendue = 5 if e.get("place", 10000) < part else 4
    contenu = open(os.path.join(dossier, nom, "version.txt")).read().strip()
    faux += e.get("version") != attendue or contenu != f"version {attendue}"
print(n, v5, faux)
PY
}
# Waits, 10 s at most, until the manifest that the CDN serves meets the
# Python condition on `m`.
attendre_cdn() {
  local fin=$((SECONDS + 10))
  until curl -s "${base_cdn}manifest.json" | python3 -c "import json,sys; m = json.load(sys.stdin); sys.exit(0 if $1 else 1)" ||
    [ $SECONDS -ge $fin ]; do sleep 0.2; done
}
tour_joueurs
read -r n v5 faux <<<"$(constater_joueurs 0)"
verifier "déploiement : les $n joueurs installés sur la version 4" [ "$v5.$faux" = "0.0" ]
echo "version 5" >"$source/version.txt"
copie_source 5
publier_seau 5 --part 50
verifier "déploiement : version 5 publiée pour 50 %" [ $? = 0 ]
attendre_cdn '"deploiement" in m'
tour_joueurs
read -r n v5 faux <<<"$(constater_joueurs 5000)"
echo "  50 % : $v5 joueurs sur $n sur la version 5"
verifier "50 % : chaque joueur sur la version que dit sa place" [ "$faux" = 0 ]
seau_ deployer --part 0
verifier "arrêt : accepté" [ $? = 0 ]
attendre_cdn 'm.get("deploiement", {}).get("part") == 0'
tour_joueurs
read -r n v5_arret faux <<<"$(constater_joueurs 5000)"
verifier "arrêt : personne de plus sur la version 5 ($v5 → $v5_arret)" [ "$v5_arret.$faux" = "$v5.0" ]
seau_ deployer --part 100
verifier "promotion : acceptée" [ $? = 0 ]
attendre_cdn 'm["version"] == 5 and "deploiement" not in m'
tour_joueurs
read -r n v5 faux <<<"$(constater_joueurs 10000)"
verifier "promotion : les $n joueurs sur la version 5" [ "$v5.$faux" = "$n.0" ]
verifier "promotion : fichiers identiques" memes_fichiers "$travail/v5" "${joueurs[0]}"

# canal_joueur DOSSIER CANAL: one run of a player who follows CANAL ("": the default one).
canal_joueur() {
  printf 'url=%s\r\ncanal=%s\r\n' "$base_cdn" "$2" >"$1/kavri-launcher.ini"
  sortie_lanceur=$("$lanceur" -console -dossier "$1" 2>&1)
}
echo "bêta" >"$source/version.txt"
copie_source 7
publier_seau 7 --canal beta
verifier "canal beta : version 7 publiée" [ $? = 0 ]
canal_joueur "${joueurs[0]}" beta
verifier "canal beta par Varnish : version 7 et son canal" contient "$sortie_lanceur" "Le jeu est à jour.  Version 7  ·  Canal : beta"
verifier "canal beta par Varnish : fichiers identiques" memes_fichiers "$travail/v7" "${joueurs[0]}"
canal_joueur "${joueurs[0]}" ""
verifier "retour au canal par défaut : version 5, plus basse" contient "$sortie_lanceur" "Le jeu est à jour.  Version 5"
verifier "retour au canal par défaut : fichiers identiques" memes_fichiers "$travail/v5" "${joueurs[0]}"
rm -rf "$source" && cp -r "$travail/v5" "$source"

# The outcome reports that Varnish answered itself, as its own log tool
# writes them (from the shared-memory log, kept since the start): each run
# through the CDN is one of them, the rollout's rounds and the channel's
# runs included, and the publisher reads every line.
varnishncsa -n "$travail/varnish/varnish" -d -q 'ReqURL ~ "kavri-bilan"' >"$travail/varnishncsa.log"
resume=$("$publier" bilan "$travail/varnishncsa.log")
n_bilans=$(wc -l <"$travail/varnishncsa.log")
sed 's/^/   /' <<<"$resume"
verifier "bilan du journal de Varnish : au moins les $((4 * n + 2)) exécutions du déploiement et du canal" \
  [ "$n_bilans" -ge $((4 * n + 2)) ]
verifier "bilan du journal de Varnish : chaque ligne lue" grep -qx "total : $n_bilans exécution(s), .*" <<<"$resume"
verifier "bilan du journal de Varnish : aucune ligne illisible" grep -qx "lignes illisibles : 0" <<<"$resume"
verifier "bilan du journal de Varnish : la version 5 et le canal" \
  bash -c 'grep -q "^version 5 : " <<<"$1" && grep -q "^version 7 : 1 exécution(s), 1 réussie(s)" <<<"$1"' _ "$resume"

echo "== the CDN: a game bigger than its cache, a pair cached out of step, queries on objects"
# A Varnish of its own with a 16 MB cache, and a game of its own under
# another prefix: 3 × 12 MB, one 20 MB file, small ones.
cdn_petit=$(KAVRI_VARNISH_MEMOIRE=16m bash "$racine/scripts/serveurs/demarrer-varnish.sh" "$travail/varnish-petit" "$port_origine") ||
  { echo "Varnish n'a pas démarré"; exit 1; }
base_petit=$cdn_petit/kavri/cdn/
stat_petit() { varnishstat -n "$travail/varnish-petit/varnish" -1 -f "$1" | awk '{print $2}'; }
gros=$travail/gros
sortie_gros=$travail/sortie-gros
mkdir -p "$gros/bin" "$gros/Données"
echo "jeu" >"$gros/bin/jeu.exe"
for i in 1 2 3; do head -c 12000000 /dev/urandom >"$gros/Données/piece-$i.dat"; done
head -c 20000000 /dev/urandom >"$gros/Données/enorme.dat"
for i in $(seq 1 20); do head -c $((i * 1000)) /dev/urandom >"$gros/Données/petit-$i.dat"; done
echo "version 1" >"$gros/version.txt"
# The max-age outlasts the launcher's pause before its one retry.
publier_gros() {
  "$publier" publier --jeu "$gros" --sortie "$sortie_gros" --version "$1" --cle "$cle" --exe bin/jeu.exe \
    --s3-point "$origine" --s3-seau kavri --s3-prefixe cdn --identifiants "$identifiants" --max-age-manifeste 60 \
    >"$travail/publier-gros.log" 2>&1
}
publier_gros 1
verifier "grand jeu : publié" [ $? = 0 ]
installer "$travail/grand1" "$base_petit"
verifier "grand jeu par un petit cache : installé" contient "$sortie_lanceur" "Le jeu est à jour.  Version 1"
verifier "grand jeu par un petit cache : fichiers identiques" memes_fichiers "$gros" "$travail/grand1"

# Five one-byte ranges of a cached object under random queries: no fetch from the origin.
petit=$(python3 -c 'import json,sys
f=[f for f in json.load(open(sys.argv[1]))["fichiers"] if f["c"].endswith("petit-3.dat")][0]; h=f["h"]
print("fichiers/%s/%s%s" % (h[:2], h, ".gz" if f.get("z") else ""))' "$sortie_gros/manifest.json")
verifier "les petits objets restent en cache" [ "$(cache_apres "$base_petit$petit")" = HIT ]
avant_back=$(stat_petit MAIN.backend_req)
plages_ok=true
for i in 1 2 3 4 5; do
  octet=$(curl -s -r "$i-$i" "$base_petit$petit?r=$RANDOM$RANDOM" | od -An -tx1 | tr -d ' ')
  [ "$octet" = "$(tail -c +$((i + 1)) "$sortie_gros/$petit" | head -c 1 | od -An -tx1 | tr -d ' ')" ] || plages_ok=false
done
verifier "requêtes sur un objet : les bons octets" $plages_ok
verifier "requêtes sur un objet : rien demandé à l'origine" [ "$(stat_petit MAIN.backend_req)" = "$avant_back" ]

# desaccorder N: the cache gets the manifest of version N-1 and the
# signature of version N, fetched between the two last uploads; the
# publication then completes, the cache still holding the pair out of step.
version_cdn() { curl -s "${base_petit}manifest.json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])'; }
desaccorder() {
  echo "version $1" >"$gros/version.txt"
  KAVRI_ESSAI_ARRET_ENVOI=1 publier_gros "$1"  # stops after the new object
  KAVRI_ESSAI_ARRET_ENVOI=1 publier_gros "$1"  # then after the signature
  verifier "v$1 : arrêtée entre la signature et le manifeste" grep -q "objets à envoyer : 0 " "$travail/publier-gros.log"
  curl -s -o /dev/null -X PURGE "${base_petit}manifest.json"
  verifier "cache : le manifeste de la version $(($1 - 1))" [ "$(version_cdn)" = $(($1 - 1)) ]
  verifier "cache : la signature de la version $1" cmp -s <(curl -s "${base_petit}manifest.json.sig") "$sortie_gros/manifest.json.sig"
  publier_gros "$1"
  verifier "v$1 : achevée" [ $? = 0 ]
  verifier "cache : toujours la version $(($1 - 1)) dans son max-age" [ "$(version_cdn)" = $(($1 - 1)) ]
}
desaccorder 2
installer "$travail/grand1" "$base_petit"
verifier "paire en cache désaccordée : la version 2 dès le premier lancement" contient "$sortie_lanceur" "Le jeu est à jour.  Version 2"
verifier "paire en cache désaccordée : fichiers identiques" memes_fichiers "$gros" "$travail/grand1"
verifier "le cache sert ensuite le manifeste nouveau" [ "$(version_cdn)" = 2 ]
verifier "le cache sert ensuite la signature qui va avec" cmp -s <(curl -s "${base_petit}manifest.json.sig") "$sortie_gros/manifest.json.sig"
if [ -n "$build_windows" ] && [ -n "$wine" ]; then
  # The launcher's fresh fetch through WinHTTP.
  desaccorder 3
  installer "$travail/grand-windows" "$base_petit" "$wine" "$build_windows/tests/e2e/KavriLauncher-essai.exe"
  verifier "windows : paire en cache désaccordée, la version 3 dès le premier lancement" contient "$sortie_lanceur" "Le jeu est à jour.  Version 3"
  verifier "windows : fichiers identiques" memes_fichiers "$gros" "$travail/grand-windows"
fi

bilan
