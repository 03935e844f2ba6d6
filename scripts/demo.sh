#!/usr/bin/env bash
# Installs what is missing, configures, builds the srmutil program and runs its demo on the
# default host home (SRM_HOST_HOME when set, else ~/.srmhost). The steps and their output go to
# standard error, the demo to standard output.
#   scripts/demo.sh [build-dir]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/steps.sh
. "$root/scripts/steps.sh"
build=${1:-$root/build}
"$root/scripts/configure.sh" "$build" >&2
step "Building the srmutil program in $build" \
  cmake --build "$build" -j "$(nproc)" --target srmutil_cli >&2
echo "==> Running srmutil demo" >&2
exec "$build/bin/srmutil" demo
