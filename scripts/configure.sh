#!/usr/bin/env bash
# Installs the Debian packages that are missing and configures a build tree (Ninja when it is
# there and the tree is new). The other scripts call it.
#   scripts/configure.sh build-dir [cmake options...]
# Extra CMake options can also be given in SRM_CMAKE_ARGS.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
"$root/scripts/install-deps.sh"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" "${generator[@]}" "$@" ${SRM_CMAKE_ARGS:-}
