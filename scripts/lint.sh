#!/usr/bin/env bash
# The tree's own checks: its subsystems as cmake/subsystems.txt lists them (no folder of C++
# sources left out, clang-tidy's header filter and the README's table of the layers in step
# with the list), every C++ file as .clang-format lays it out, the bottom layers including
# nothing from above, and no clang-tidy warning (.clang-tidy) in the libraries' code. Needs a
# configured build tree for its compile commands.
#   scripts/lint.sh [build-dir]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cd "$root"
[ -f "$build/compile_commands.json" ] || {
  echo "lint: no $build/compile_commands.json; run scripts/test.sh first" >&2
  exit 1
}
fail() {
  echo "lint: $*" >&2
  exit 1
}

# The subsystems, from the bottom up: the one list that the build, the tests, clang-tidy's
# header filter and the README follow.
mapfile -t subsystems < <(grep -v '^[[:space:]]*\(#\|$\)' cmake/subsystems.txt)
[ ${#subsystems[@]} -gt 0 ] || fail "cmake/subsystems.txt lists no subsystem"
listed() {
  local name
  for name in "${subsystems[@]}"; do [ "$name" = "$1" ] && return 0; done
  return 1
}
# Every folder that holds C++ sources is a subsystem or one of these, and every folder of the
# tests is a subsystem's, the program's or their shared helpers'. A new folder is listed, or
# said here, before anything builds or checks it.
# Files not yet added count too.
others="include tools tests bench fuzz examples"
test_others="tools support"
tree() { git ls-files --cached --others --exclude-standard "$@"; }
for folder in $(tree '*.cpp' '*.h' | cut -s -d/ -f1 | sort -u); do
  listed "$folder" || [[ " $others " == *" $folder "* ]] ||
    fail "$folder/ holds C++ sources but is not in cmake/subsystems.txt (a subsystem of the" \
      "libraries) nor one of the folders that scripts/lint.sh knows ($others)"
done
for folder in $(tree tests | cut -s -d/ -f2- | cut -s -d/ -f1 | sort -u); do
  if listed "$folder"; then
    [ -f "tests/$folder/CMakeLists.txt" ] ||
      fail "tests/$folder/ has no CMakeLists.txt, so the build would leave its tests out"
  elif [[ " $test_others " != *" $folder "* ]]; then
    fail "tests/$folder/ names no subsystem of cmake/subsystems.txt, so the build would leave" \
      "it out (the folders of the tests besides the subsystems': $test_others)"
  fi
done
filter="'($(IFS='|' && echo "${subsystems[*]}")|include)/'"
grep -qxF "HeaderFilterRegex: $filter" .clang-tidy ||
  fail ".clang-tidy's header filter is not the subsystems' (cmake/subsystems.txt) and include/:" \
    "HeaderFilterRegex: $filter"
# The first column of the README's table of the layers names the subsystems in the list's order.
mapfile -t layers < <(sed -n '/^## How the tree is built/,/^## /p' README.md |
  sed -n 's/^| `\([a-z/]*\)\/` |.*/\1/p')
inReadme=()
for folder in "${layers[@]}"; do listed "$folder" && inReadme+=("$folder"); done
[ "${inReadme[*]}" = "${subsystems[*]}" ] ||
  fail "the README's table of the layers (How the tree is built) names the subsystems" \
    "'${inReadme[*]}', where cmake/subsystems.txt lists '${subsystems[*]}'"
echo "lint: the subsystems ${subsystems[*]} are those of the build, the tests, .clang-tidy and the README"

unformatted=$(git ls-files '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$unformatted" ]; then
  echo "lint: not formatted as .clang-format says (clang-format -i FILE):" >&2
  echo "$unformatted" >&2
  exit 1
fi
echo "lint: every C++ file is formatted"

# The codec and the OS layer are the bottom of the tree: besides the system's headers each
# includes only its own and the OS layer the codec's, never a header of a folder above it
# (<srm/...> is include/srm/).
folders=$(git ls-files | cut -s -d/ -f1 | sort -u | paste -sd'|')
for layer in "codec codec" "os os|codec"; do
  read -r folder own <<<"$layer"
  upward=$(git grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*(\"|<(srm|$folders)/)" \
    -- "$folder/" | grep -vE "#[[:space:]]*include[[:space:]]*\"($own)/" || true)
  if [ -n "$upward" ]; then
    echo "lint: $folder/ includes headers from above it:" >&2
    echo "$upward" >&2
    exit 1
  fi
done
echo "lint: codec/ and os/ include nothing from above them"

sources=$(git ls-files "${subsystems[@]/%//*.cpp}")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# shellcheck disable=SC2086
if ! run-clang-tidy -p "$build" -j "$(nproc)" -quiet $sources >"$log" 2>&1 ||
  grep -q 'warning:\|error:' "$log"; then
  grep -A4 'warning:\|error:' "$log" >&2 || cat "$log" >&2
  echo "lint: clang-tidy found the above" >&2
  exit 1
fi
echo "lint: clang-tidy finds nothing in $(wc -w <<<"$sources") files"
