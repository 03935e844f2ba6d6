#!/usr/bin/env bash
# Builds every libFuzzer target with Clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time on its seed corpus (fuzz/corpus/<name>/, which stays as it
# is; new inputs go to <build>/corpus/<name>/). A crash, leak or sanitizer report fails the run:
# the input that caused it is left in <build>/crashes/ and named on standard error. Mend the
# fault, then add the input to the seed corpus and a regression test.
#   scripts/fuzz.sh [seconds-per-target] [build-dir]     (defaults: 20, build-fuzz)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${2:-$root/build-fuzz}
CXX=${FUZZ_CXX:-clang++} SRM_CMAKE_ARGS= "$root/scripts/configure.sh" "$build" \
  -DSRM_BUILD_FUZZERS=ON -DSRM_SANITIZE=address,undefined -DSRM_BUILD_TESTS=OFF \
  -DSRM_BUILD_BENCHMARKS=OFF -DSRM_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$build/crashes" "$build/logs"
run_target() {
  local target=$1 name=${1%_fuzz}
  mkdir -p "$build/corpus/$name"
  local seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" "$build/corpus/$name" \
    "${seeds[@]}" >"$build/logs/$name.log" 2>&1; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" |
      grep -o '[0-9]*$') runs in ${seconds}s, no failure"
  else
    tail -n 40 "$build/logs/$name.log" >&2
    echo "$target: FAILED; the input is in $build/crashes/ (log: $build/logs/$name.log)" >&2
    return 1
  fi
}
export -f run_target
export build root seconds

targets=$(cd "$build/fuzz" && ls -- *_fuzz)
# One target per processor at a time.
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c 'run_target {}'
