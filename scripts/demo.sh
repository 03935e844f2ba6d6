#!/usr/bin/env bash
# Installs what is missing, configures, builds the srmutil program and runs its demo on the
# default host home (SRM_HOST_HOME when set, else ~/.srmhost).
#   scripts/demo.sh [build-dir]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/install-deps.sh"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" "${generator[@]}" ${SRM_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target srmutil_cli >/dev/null
exec "$build/bin/srmutil" demo
