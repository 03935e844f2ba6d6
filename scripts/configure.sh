#!/usr/bin/env bash
# Installs the Debian packages that are missing and configures a build tree (Ninja when it is
# there and the tree is new), a line per step and every step's output on the terminal. The
# other scripts call it.
#   scripts/configure.sh build-dir [cmake options...]
# Extra CMake options can also be given in SRM_CMAKE_ARGS.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/steps.sh
. "$root/scripts/steps.sh"
build=$1
shift
step "Installing the Debian packages that are missing (scripts/install-deps.sh)" \
  "$root/scripts/install-deps.sh"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
# shellcheck disable=SC2086
step "Configuring $build" cmake -S "$root" -B "$build" "${generator[@]}" "$@" ${SRM_CMAKE_ARGS:-}
