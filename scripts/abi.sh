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
# interface that no release has shipped yet. Once NEWS.md marks a version of that major number
# released (a heading "## 1.0.0 (2027-01-03)"), --accept-break is refused too: the interface is
# promised, and only a new major version may break it. abi/suppressions.abignore names what the
# libraries export but do not promise.
#
# Both also keep cmake/debian/symbols, the template of the Debian library package's symbols
# file: each library's exported symbols (those the baselines leave out, as one optional
# pattern), each with the version that first exported it. check fails on a symbol of the
# template that the build no longer exports and reports the new ones; renew gives the new ones
# the project's version and keeps the versions of the others.
set -euo pipefail
# One order of sorting and one language of the tools' messages, whatever the locale.
export LC_ALL=C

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
symbols=$root/cmake/debian/symbols
news=$root/NEWS.md
# The exported symbols that the interface does not promise, by their mangled names: the standard
# library's code and the OS layer, as abi/suppressions.abignore names them, and their
# function-local statics (_ZZ) and guard variables (_ZGV).
unpromised='^_Z(T[VIS]|Z|GV)?N?[rVK]*(St|9__gnu_cxx|5srmos)'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "abi: $*" >&2
  exit 1
}
for tool in abidw abidiff nm c++filt; do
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

# The promised symbols that a library exports, one a line: "<mangled> <demangled>", sorted.
promised_symbols() {
  nm -D --defined-only "$1" | awk 'NF == 3 { print $3 }' | grep -Ev "$unpromised" | sort -u >"$work/mangled"
  paste -d' ' "$work/mangled" <(c++filt <"$work/mangled")
}
# The template's promised names of one SONAME ("<name> <version>", the demangled name of a
# (c++) entry or the symbol of a plain one), sorted.
template_symbols() {
  [ -f "$symbols" ] || return 0
  awk -v soname="$1" '
    /^[^ #*]/ { inside = ($1 == soname); next }
    !inside || /^ \(regex/ { next }
    /^ \(c\+\+\)"/ { line = substr($0, 8); cut = index(line, "@Base\" ");
                       print substr(line, 1, cut - 1) "\t" substr(line, cut + 7); next }
    /^ / { sub(/^ /, ""); sub(/@Base /, "\t"); print }' "$symbols" | sort -t $'\t' -k1,1
}
# A library's promised names, demangled where they are C++ ("<name>"), sorted and once each.
built_names() { promised_symbols "$1" | sed 's/^[^ ]* //' | sort -u; }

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
  echo "$library" >"$work/$name.library"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
# The major versions that NEWS.md marks released: a heading "## <major>.<minor>.<patch> (<date>)".
released_majors() {
  [ -f "$news" ] || return 0
  sed -nE 's/^## ([0-9]+)\.[0-9]+\.[0-9]+ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$/\1/p' "$news" | sort -u
}
released() { released_majors | grep -qx "${1##*.so.}"; }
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
  # The symbols file template: no promised symbol gone, the new ones reported.
  for name in "${made[@]}"; do
    soname=$(cat "$work/$name.soname")
    template_symbols "$soname" | cut -f1 | sort -u >"$work/$name.promised"
    if [ ! -s "$work/$name.promised" ]; then
      echo "abi: cmake/debian/symbols has no symbols of $soname; make them with scripts/abi.sh renew" >&2
      status=1
      continue
    fi
    built_names "$(cat "$work/$name.library")" >"$work/$name.built"
    missing=$(comm -23 "$work/$name.promised" "$work/$name.built")
    added=$(comm -13 "$work/$name.promised" "$work/$name.built")
    if [ -n "$missing" ]; then
      echo "$missing" | sed 's/^/  /' >&2
      echo "abi: $soname no longer exports the symbols above, which cmake/debian/symbols promises" >&2
      status=1
    elif [ -n "$added" ]; then
      echo "$soname: $(wc -l <<<"$added") new symbols, not yet in cmake/debian/symbols"
    fi
  done
  exit "$status"
fi

# renew
refused=no
if [ "$accept_break" = yes ]; then
  for name in "${made[@]}"; do
    soname=$(cat "$work/$name.soname")
    if released "$soname"; then
      echo "abi: --accept-break refused: NEWS.md marks a release of $soname, whose interface is promised; raise the major version in project(srmutil VERSION ...) to change it" >&2
      refused=yes
      accept_break=no
    fi
  done
fi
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

# The symbols file template, each symbol with the version of the template where it has one.
{
  echo "# The symbols file of the Debian library package, made by scripts/abi.sh renew: each"
  echo "# library's exported symbols with the version that first exported it. The optional"
  echo "# pattern names those that the interface does not promise (abi/suppressions.abignore)."
  for name in "${made[@]}"; do
    soname=$(cat "$work/$name.soname")
    template_symbols "$soname" >"$work/$name.versions"
    pattern_version=
    [ ! -f "$symbols" ] || pattern_version=$(awk -v soname="$soname" '
      $1 == soname { inside = 1; next }
      /^[^ #*]/ { inside = 0 } inside && /^ \(regex/ { print $NF; exit }' "$symbols")
    echo "$soname #PACKAGE# #MINVER#"
    echo "* Build-Depends-Package: libsrmutil-dev"
    echo " (regex|optional)\"$unpromised\" ${pattern_version:-$version}"
    promised_symbols "$(cat "$work/$name.library")" | while read -r mangled demangled; do
      if [ "$mangled" = "$demangled" ]; then echo "$mangled"; else echo "(c++)$demangled"; fi
    done | sort -u | awk -F'\t' -v version="$version" -v versions="$work/$name.versions" '
      BEGIN { while ((getline line < versions) > 0) { split(line, f, "\t"); known[f[1]] = f[2] } }
      { entry = $0; key = entry; cpp = sub(/^\(c\+\+\)/, "", key)
        v = (key in known) ? known[key] : version
        if (cpp) print " (c++)\"" key "@Base\" " v; else print " " key "@Base " v }'
  done
} >"$work/symbols"
if cmp -s "$work/symbols" "$symbols"; then
  echo "cmake/debian/symbols: unchanged"
else
  cp "$work/symbols" "$symbols"
  echo "cmake/debian/symbols: renewed"
fi
