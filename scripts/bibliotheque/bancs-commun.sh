# Helpers shared by the benchmark scripts (sourced).

# Milliseconds that a command takes (its output discarded).
duree() {
  local debut
  debut=$(date +%s%N)
  "$@" >/dev/null
  echo $((($(date +%s%N) - debut) / 1000000))
}
# Milliseconds since `date +%s%N` gave $1.
ms_depuis() { echo $((($(date +%s%N) - $1) / 1000000)); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }
# A "nom X ms" figure of the driver's final line in FILE.
champ() { grep -o "$1 [0-9.]* ms" "$2" | tail -1 | awk '{print $2}'; }
# Exits unless each EXE is built; NAME names the benchmark in the message.
exiger_construits() {  # NAME EXE...
  local nom=$1 x
  shift
  for x; do
    [ -x "$x" ] || { echo "$nom : $x absent (construire d'abord : cmake --build build/linux)" >&2; exit 1; }
  done
}
# Makes $travail in PARENT once KIB kibibytes are free there, and removes it,
# with the nginx it may hold, on every way out.
preparer_travail() {  # NAME PARENT KIB
  local nom=$1 parent=$2 besoin=$3 libre
  mkdir -p "$parent"
  libre=$(df -k --output=avail "$parent" | tail -1)
  [ "$libre" -ge "$besoin" ] || { echo "$nom : $((besoin / 1048576)) Gio libres nécessaires dans $parent" >&2; exit 1; }
  travail=$(mktemp -d "$parent/$nom.XXXXXX")
  chmod 755 "$travail"  # nginx workers may run as another user
  trap finir EXIT
}
finir() {
  bash "$racine/scripts/serveurs/servir-nginx.sh" --arreter "$travail/nginx" || true
  rm -rf "$travail"
}
# Bytes and requests that nginx logged in JOURNAL since the last call, the
# manifest, its signature, the roots and the launcher's outcome report left
# out; the log is emptied.
releve() {  # JOURNAL
  awk '$0 !~ /manifest\.json|racines\/|kavri-bilan/ { o += $2; n++ } END { printf "%d %d\n", o, n }' "$1"
  : >"$1"
}
