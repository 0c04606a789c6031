# The checks of the script-level tests, sourced by them: each check prints one
# line and is counted; `bilan` prints the closing line and fails when any
# check failed.
reussis=0
rates=0
ok() { reussis=$((reussis + 1)); echo "  ok    $*"; }
rate() { rates=$((rates + 1)); echo "  ÉCHEC $*"; }
verifier() {  # verifier DESCRIPTION COMMAND...
  local d=$1
  shift
  if "$@"; then ok "$d"; else rate "$d"; fi
}
bilan() {
  echo "$reussis passed, $rates failed"
  [ "$rates" = 0 ]
}
