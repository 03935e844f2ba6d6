#!/usr/bin/env bash
# The exported interface of the shared libraries, as libabigail describes it (abidw), against
# the baselines in abi/ (abi/<library>.abi, one per shared library that the build installs).
#   scripts/abi.sh check [build-dir]                   compares a build with the baselines
#   scripts/abi.sh renew [build-dir] [--accept-break]  makes the build's interface the baselines
# (build-dir: build by default; it must carry debugging information, as the default build type
# RelWithDebInfo does.)
#
# check fails on a change that breaks a program linked against an earlier version of the same
# SONAME: whatever abidiff finds besides additions (a removed or re-typed function or variable, a
# changed class layout or virtual table, a removed symbol). Additions are reported and pass. A
# build whose SONAME differs from its baseline's (the major version was raised) fails until the
# baselines are renewed.
#
# renew writes the baselines. Under an unchanged SONAME it refuses, showing the break, to write
# baselines that break the current ones, unless --accept-break says the break is meant: an
# interface that no release has shipped yet. abi/suppressions.abignore names what the libraries
# export but do not promise.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
command=${1:-}
shift || true
build=$root/build accept_break=no
for arg in "$@"; do
  case $arg in
    --accept-break) accept_break=yes ;;
    *) build=$arg ;;
  esac
done
case $command in
  check | renew) ;;
  *)
    echo "usage: scripts/abi.sh check|renew [build-dir] [--accept-break]" >&2
    exit 2
    ;;
esac
baselines=$root/abi
suppressions=$baselines/suppressions.abignore
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "abi: $*" >&2
  exit 1
}
for tool in abidw abidiff; do
  command -v "$tool" >/dev/null || fail "$tool is missing: install abigail-tools (scripts/install-deps.sh)"
done
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build (scripts/test.sh makes build/)"
build=$(cd "$build" && pwd)

# The shared libraries as the build installs them (with their debugging information), each
# described by abidw with the options that keep the description free of the build's paths and of
# source lines, so that two builds of one interface give the same text.
cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  fail "the build failed"
}
cmake --install "$build" --prefix "$work/stage" >/dev/null
mapfile -t libraries < <(find "$work/stage" -type f -name 'lib*.so.*' | sort)
[ ${#libraries[@]} -gt 0 ] || fail "$build installs no shared library"
soname_of() { readelf -d "$1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'; }
baseline_soname() { sed -n "1s/.* soname='\([^']*\)'.*/\1/p" "$1"; }
describe() {
  abidw --no-corpus-path --no-comp-dir-path --short-locs --no-show-locs --type-id-style hash \
    --suppressions "$suppressions" --out-file "$2" "$1"
}
# The changes from baseline $1 to description $2, additions included.
changes() { abidiff --suppressions "$suppressions" "$1" "$2"; }
# True when the change from $1 to $2 breaks programs: abidiff finds a change with additions left
# out. Fails the script when abidiff itself fails.
breaks() {
  local status=0
  abidiff --suppressions "$suppressions" --no-added-syms "$1" "$2" >/dev/null || status=$?
  [ $((status & 3)) -eq 0 ] || fail "abidiff could not compare $1 with $2 (status $status)"
  [ "$status" -ne 0 ]
}

made=()
for library in "${libraries[@]}"; do
  soname=$(soname_of "$library")
  [ -n "$soname" ] || fail "$(basename "$library") has no SONAME"
  readelf -S --wide "$library" | grep -q '\.debug_info' ||
    fail "$soname has no debugging information, which the check needs to see types: configure $build with -DCMAKE_BUILD_TYPE=RelWithDebInfo (the default) or Debug"
  name=${soname%%.so*}
  made+=("$name")
  describe "$library" "$work/$name.abi"
  echo "$soname" >"$work/$name.soname"
done
# Baselines of libraries that the build no longer makes.
gone=()
for baseline in "$baselines"/*.abi; do
  [ -e "$baseline" ] || continue
  name=$(basename "$baseline" .abi)
  [[ " ${made[*]} " == *" $name "* ]] || gone+=("$name")
done

if [ "$command" = check ]; then
  status=0
  for name in "${made[@]}"; do
    soname=$(cat "$work/$name.soname")
    baseline=$baselines/$name.abi
    if [ ! -f "$baseline" ]; then
      echo "abi: $soname: no baseline abi/$name.abi; make it with scripts/abi.sh renew" >&2
      status=1
      continue
    fi
    was=$(baseline_soname "$baseline")
    if [ "$was" != "$soname" ]; then
      echo "abi: the build makes $soname, but abi/$name.abi describes $was: after raising the major version, renew the baselines (scripts/abi.sh renew)" >&2
      status=1
      continue
    fi
    report=$(changes "$baseline" "$work/$name.abi") || true
    if breaks "$baseline" "$work/$name.abi"; then
      echo "$report" | sed 's/^/  /' >&2
      echo "abi: $soname: the change above breaks programs linked against $soname; undo it, or raise the major version in project(srmutil VERSION ...) and renew the baselines (scripts/abi.sh renew)" >&2
      status=1
    elif [ -n "$report" ]; then
      echo "$report" | sed 's/^/  /'
      echo "$soname: compatible additions (above), not yet in abi/$name.abi"
    else
      echo "$soname: the interface of abi/$name.abi, unchanged"
    fi
  done
  for name in "${gone[@]}"; do
    echo "abi: abi/$name.abi describes $(baseline_soname "$baselines/$name.abi"), which the build no longer makes" >&2
    status=1
  done
  exit "$status"
fi

# renew
refused=no
for name in "${made[@]}"; do
  baseline=$baselines/$name.abi
  [ -f "$baseline" ] || continue
  [ "$(baseline_soname "$baseline")" = "$(cat "$work/$name.soname")" ] || continue
  if breaks "$baseline" "$work/$name.abi" && [ "$accept_break" = no ]; then
    changes "$baseline" "$work/$name.abi" | sed 's/^/  /' >&2 || true
    echo "abi: $(cat "$work/$name.soname"): the build breaks abi/$name.abi (above) under the same SONAME" >&2
    refused=yes
  fi
done
if [ ${#gone[@]} -gt 0 ] && [ "$accept_break" = no ]; then
  echo "abi: the build no longer makes the libraries of abi/${gone[*]/%/.abi}" >&2
  refused=yes
fi
[ "$refused" = no ] ||
  fail "baselines not renewed: raise the major version, or give --accept-break for an interface that no release has shipped"
mkdir -p "$baselines"
# A baseline whose interface abidiff finds unchanged stays as it is: the order of abidw's text
# follows where the sources lie, which would change the file for nothing.
for name in "${made[@]}"; do
  if [ -f "$baselines/$name.abi" ] &&
    [ "$(baseline_soname "$baselines/$name.abi")" = "$(cat "$work/$name.soname")" ] &&
    changes "$baselines/$name.abi" "$work/$name.abi" >/dev/null; then
    echo "abi/$name.abi: unchanged ($(cat "$work/$name.soname"))"
  else
    cp "$work/$name.abi" "$baselines/$name.abi"
    echo "abi/$name.abi: renewed ($(cat "$work/$name.soname"))"
  fi
done
for name in "${gone[@]}"; do
  rm "$baselines/$name.abi"
  echo "abi/$name.abi: removed"
done
