#!/usr/bin/env bash
# Installs what is missing, configures, builds the srmutil program and runs its demo on the
# default host home (SRM_HOST_HOME when set, else ~/.srmhost).
#   scripts/demo.sh [build-dir]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
echo "Building the srmutil program in $build ..." >&2
"$root/scripts/configure.sh" "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target srmutil_cli >/dev/null
exec "$build/bin/srmutil" demo
