# Helpers of the check scripts (check-install.sh, check-packages.sh), sourced by them. The caller
# sets work to a scratch folder of its own.
#   fail MESSAGE...              says what failed, named after the script, and ends it
#   quiet COMMAND...             runs a command with its output kept aside, shown when it fails
#   cache_value NAME BUILD       the value of a build's CMake cache entry
#   run_example PROGRAM NAME     runs a build of the example program (examples/consumer) in a
#                                host home of its own and checks what it prints and logs
fail() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}
quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "failed: $*"; }
}
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }
run_example() {
  local program=$1 name=$2 home=$work/home-$2 output
  output=$(SRM_HOST_HOME=$home "$program") || fail "$name: the example failed"
  local expected='File not found: /var/srm/job42.xml.
Zürich: 7 bytes, 6 UTF-16 units
2024-05-17T10:20:30Z'
  [ "$output" = "$expected" ] || fail "$name: unexpected output:"$'\n'"$output"
  grep -q 'lvl=0 main(): Example done at 2024-05-17T10:20:30Z\.$' "$home/log/srm.log" ||
    fail "$name: no log line in $home/log/srm.log"
  echo "$name: ok"
}
