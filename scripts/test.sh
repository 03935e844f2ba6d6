#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh [build-dir]     (default: build)
# Extra CMake options can be given in SRM_CMAKE_ARGS, e.g. SRM_CMAKE_ARGS=-DSRM_SANITIZE=thread.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/configure.sh" "$build"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
