#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test, a line per step and every
# step's output on the terminal.
#   scripts/test.sh [build-dir]     (default: build)
# Extra CMake options can be given in SRM_CMAKE_ARGS, e.g. SRM_CMAKE_ARGS=-DSRM_SANITIZE=thread.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/steps.sh
. "$root/scripts/steps.sh"
build=${1:-$root/build}
"$root/scripts/configure.sh" "$build"
step "Building everything in $build" cmake --build "$build" -j "$(nproc)"
step "Running the tests" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
