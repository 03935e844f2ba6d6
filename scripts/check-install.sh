#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a program outside the tree meets: the
# libraries' names and run paths, the program's run path relative to itself ($ORIGIN, so that
# the prefix may move), each installed header compiling on its own, and the example
# program of examples/consumer built and run against the prefix with CMake (find_package) and
# with pkg-config, then built with this source tree as a subproject (add_subdirectory). The
# example must be the one the README shows. Any failure fails the script.
#   scripts/check-install.sh [build-dir]     (default: build; built first when out of date)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"

cxx=$(cache_value CMAKE_CXX_COMPILER "$build")
flags=(-std=c++17 -Wall -Wextra -Werror)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

echo "== installing $build into a temporary prefix"
quiet cmake --build "$build" -j "$(nproc)"
prefix=$work/prefix
quiet cmake --install "$build" --prefix "$prefix"
libdir=$(dirname "$(find "$prefix" -name libsrmutil.so.1 -print -quit)")
[ -d "$libdir" ] || fail "libsrmutil.so.1 is not installed"

for lib in srmutil srmhost; do
  for link in "lib$lib.so" "lib$lib.so.1"; do
    [ -L "$libdir/$link" ] || fail "$link is not installed as a link"
  done
  dynamic=$(readelf -d "$libdir/lib$lib.so.1")
  grep -q "Library soname: \[lib$lib.so.1\]" <<<"$dynamic" || fail "lib$lib has no SONAME lib$lib.so.1"
  if grep -Eq 'RPATH|RUNPATH' <<<"$dynamic"; then fail "lib$lib keeps a run path"; fi
done
unwanted=$(find "$prefix" -name '*_test' -o -name '*_bench' -o -name '*_fuzz' -o -path '*/os/*' \
  -o -path '*/internal/*')
[ -z "$unwanted" ] || fail "installed what only the tree uses: $unwanted"
if [ "$(cache_value SRM_BUILD_TOOLS "$build")" = ON ]; then
  "$prefix/bin/srmutil" --help >/dev/null || fail "the installed srmutil program does not run"
  # A prefix of its own may move: the program finds the libraries relative to itself.
  runpath=$(readelf -d "$prefix/bin/srmutil" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = "\$ORIGIN/../${libdir#"$prefix/"}" ] ||
    fail "the installed srmutil has the run path '$runpath', not \$ORIGIN/../${libdir#"$prefix/"}"
  moved=$work/moved
  cp -a "$prefix" "$moved"
  "$moved/bin/srmutil" --version >/dev/null || fail "srmutil does not run once its prefix is moved"
  rm -rf "$moved"
  # One version everywhere: the program's, its man page's and the libraries' file names.
  version=$("$prefix/bin/srmutil" --version) || fail "srmutil --version failed"
  version=${version#srmutil }
  [ -f "$libdir/libsrmutil.so.$version" ] ||
    fail "srmutil --version says $version, which no libsrmutil.so.$version carries"
  page=$prefix/share/man/man1/srmutil.1.gz
  [ -f "$page" ] || fail "the man page share/man/man1/srmutil.1.gz is not installed"
  zcat "$page" | grep -q "^\.TH SRMUTIL \"1\" .*\"srmutil $version\"" ||
    fail "the man page does not carry the version $version"
  completion=$prefix/share/bash-completion/completions/srmutil
  [ -f "$completion" ] || fail "the bash completion share/bash-completion/completions/srmutil is not installed"
  [ "$(cat "$completion")" = "$("$prefix/bin/srmutil" completion)" ] ||
    fail "the installed bash completion differs from what srmutil completion prints"
  bash -n "$completion" || fail "the installed bash completion is not valid bash"
  echo "srmutil $version: program, man page and bash completion installed"
fi

echo "== each installed header compiles on its own"
while IFS= read -r header; do
  echo "#include \"${header#"$prefix/include/"}\"" |
    "$cxx" "${flags[@]}" -fsyntax-only -I"$prefix/include" -x c++ - ||
    fail "${header#"$prefix/"} does not compile on its own from the installed tree"
done < <(find "$prefix/include" -name '*.h' | sort)

# The README shows the example as the file holds it, in the block after the line that ends
# with its name and a colon.
shown=$(awk '/`examples\/consumer\/example\.cpp`:$/ { found = 1 }
             found && /^```/ { if (inside) exit; inside = 1; next }
             inside { print }' "$root/README.md")
[ "$shown" = "$(cat "$root/examples/consumer/example.cpp")" ] ||
  fail "the README's example differs from examples/consumer/example.cpp"

# A copy outside the tree, so that nothing but the prefix can supply a header.
consumer=$work/consumer
mkdir "$consumer"
cp "$root"/examples/consumer/{CMakeLists.txt,Makefile,example.cpp} "$consumer"

echo "== the example with find_package"
quiet cmake -S "$consumer" -B "$work/build-cmake" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/build-cmake"
run_example "$work/build-cmake/example" cmake

echo "== the example with pkg-config"
PKG_CONFIG_PATH=$libdir/pkgconfig quiet make -C "$consumer" CXX="$cxx" CXXFLAGS="${flags[*]}"
run_example "$consumer/example" pkg-config

echo "== the example with the library as a subproject"
quiet cmake -S "$consumer" -B "$work/build-subproject" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${flags[*]}" -DSRMUTIL_SOURCE_DIR="$root"
for option in SRM_BUILD_TESTS SRM_BUILD_BENCHMARKS SRM_BUILD_FUZZERS; do
  [ "$(cache_value "$option" "$work/build-subproject")" = OFF ] ||
    fail "$option is not off by default in a subproject"
done
quiet cmake --build "$work/build-subproject" -j "$(nproc)"
run_example "$work/build-subproject/example" subproject
