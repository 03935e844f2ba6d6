#!/usr/bin/env bash
# The tree's format and static checks: every C++ file as .clang-format lays it out, and no
# clang-tidy warning (.clang-tidy) in the library's and the host's code. Needs a configured
# build tree for its compile commands.
#   scripts/lint.sh [build-dir]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cd "$root"
[ -f "$build/compile_commands.json" ] || {
  echo "lint: no $build/compile_commands.json; run scripts/test.sh first" >&2
  exit 1
}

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

sources=$(git ls-files 'codec/*.cpp' 'host/*.cpp' 'os/*.cpp' 'diagnostics/*.cpp' 'text/*.cpp' \
  'datetime/*.cpp' 'platform/*.cpp' 'dirnames/*.cpp' 'dumpfiles/*.cpp')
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
