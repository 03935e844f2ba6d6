#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh [build-dir]     (default: build)
# Extra CMake options can be given in SRM_CMAKE_ARGS, e.g. SRM_CMAKE_ARGS=-DSRM_SANITIZE=thread.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/install-deps.sh"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" "${generator[@]}" ${SRM_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
