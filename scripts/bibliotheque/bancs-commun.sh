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
