#!/usr/bin/env bash
# Makes the Debian packages of a build (cpack -G DEB) and checks them as a host that installs
# them meets them: what each package holds and depends on, lintian (when installed; an error
# fails), then an installation with apt-get, the installed program, and the example program of
# examples/consumer built with find_package and with the README's pkg-config line against the
# system's files alone (no prefix, run path or LD_LIBRARY_PATH) and run. The packages are then
# removed, and the machine must be as it was: the same installed packages, the same files
# under /usr. Runs as root (or with sudo); runs on one machine take turns.
#   scripts/check-packages.sh [build-dir]     (default: build-deb)
# A build folder that does not exist yet is configured for packages (the /usr prefix, no tests
# or benchmarks); one that exists must be configured with -DCMAKE_INSTALL_PREFIX=/usr.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/steps.sh
. "$root/scripts/steps.sh"
build=${1:-$root/build-deb}
work=$(mktemp -d)
# apt reads the package files as its own unprivileged user.
chmod 755 "$work"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 -q -y "$@"
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/configure.sh" "$build" -DCMAKE_INSTALL_PREFIX=/usr -DSRM_BUILD_TESTS=OFF \
    -DSRM_BUILD_BENCHMARKS=OFF
fi
build=$(cd "$build" && pwd)
prefix=$(cache_value CMAKE_INSTALL_PREFIX "$build")
[ "$prefix" = /usr ] ||
  fail "$build is configured for $prefix; packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr"
step "Building $build" cmake --build "$build" -j "$(nproc)"

version=$(cache_value CMAKE_PROJECT_VERSION "$build")
major=${version%%.*}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
libdir=usr/lib/$multiarch
lib=libsrmutil$major dev=libsrmutil-dev program=srmutil
packages=("$lib" "$dev")
[ "$(cache_value SRM_BUILD_TOOLS "$build")" = ON ] && packages+=("$program")

echo "== making the packages (cpack -G DEB)"
quiet cpack -G DEB -B "$work/debs" --config "$build/CPackConfig.cmake"
deb() { echo "$work/debs/$1_${version}_$arch.deb"; }
for p in "${packages[@]}"; do
  [ -f "$(deb "$p")" ] || fail "cpack made no $(basename "$(deb "$p")")"
done
echo "made: $(cd "$work/debs" && echo ./*.deb)"

echo "== what each package holds and depends on"
field() { dpkg-deb --field "$(deb "$1")" "$2"; }
# The files and links of a package, without the leading ./ and without its folders.
contents() { dpkg-deb --contents "$(deb "$1")" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }'; }
# Every entry of a package, its documents aside, must match the pattern.
holds_only() {
  local unexpected
  unexpected=$(contents "$1" | grep -v "^usr/share/doc/$1/" | grep -Ev "$2" || true)
  [ -z "$unexpected" ] || fail "$1 holds what belongs to no part of it:"$'\n'"$unexpected"
  for doc in copyright changelog.gz; do
    contents "$1" | grep -qx "usr/share/doc/$1/$doc" || fail "$1 has no /usr/share/doc/$1/$doc"
  done
}
for so in libsrmutil libsrmhost; do
  for file in "$so.so.$major" "$so.so.$version"; do
    contents "$lib" | grep -qx "$libdir/$file" || fail "$lib does not hold /$libdir/$file"
  done
  contents "$dev" | grep -qx "$libdir/$so.so" || fail "$dev does not hold the link /$libdir/$so.so"
done
holds_only "$lib" "^$libdir/lib[a-z]+\.so\.[0-9.]+$"
holds_only "$dev" "^(usr/include/(srm|host)/[A-Za-z0-9_]+\.h|$libdir/lib[a-z]+\.so|$libdir/cmake/srmutil/[A-Za-z-]+\.cmake|$libdir/pkgconfig/srmutil\.pc)$"
[ "$(field "$dev" Depends)" = "$lib (= $version)" ] ||
  fail "$dev depends on '$(field "$dev" Depends)', not on $lib (= $version) alone"
field "$lib" Depends | grep -q 'libstdc++6' ||
  fail "$lib does not depend on libstdc++6: were its dependencies computed?"
if [[ " ${packages[*]} " == *" $program "* ]]; then
  holds_only "$program" "^(usr/bin/srmutil|usr/share/man/man1/srmutil\.1\.gz|usr/share/bash-completion/completions/srmutil)$"
  field "$program" Depends | grep -q "^$lib (>= $version), .*libc6" ||
    fail "$program depends on '$(field "$program" Depends)', not on $lib (>= $version) and the system's libraries"
fi
for p in "${packages[@]}"; do
  [ "$(field "$p" Version)" = "$version" ] || fail "$p has the version $(field "$p" Version), not $version"
  [ -n "$(field "$p" Maintainer)" ] || fail "$p has no Maintainer"
  [ "$(field "$p" Description | wc -l)" -ge 2 ] || fail "$p has no long description"
done
# Together the packages hold exactly what cmake --install installs, so no install rule is left
# out of them.
quiet cmake --install "$build" --prefix "$work/stage/usr"
installed=$(cd "$work/stage" && find . ! -type d | sed 's|^\./||' | sort)
packaged=$(for p in "${packages[@]}"; do contents "$p"; done | grep -v '^usr/share/doc/' | sort)
[ "$installed" = "$packaged" ] ||
  fail "the packages do not hold what cmake --install installs:"$'\n'"$(diff <(echo "$installed") <(echo "$packaged"))"
echo "${packages[*]} $version: contents, dependencies and fields as they should be"

debs=()
for p in "${packages[@]}"; do debs+=("$(deb "$p")"); done
if command -v lintian >/dev/null; then
  echo "== lintian"
  # An error fails the check; warnings and notes are shown.
  status=0
  report=$(lintian --fail-on error "${debs[@]}" 2>&1) || status=$?
  [ -z "$report" ] || echo "$report" | sed 's/^/  /'
  [ "$status" -eq 0 ] || fail "lintian reports errors (above)"
  echo "lintian: no errors"
else
  echo "== lintian is not installed: the packages are not linted"
fi

# What the machine holds: its packages, and every entry under /usr with its type and target.
machine_state() {
  dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort >"$1.packages"
  find /usr -xdev -printf '%y %p -> %l\n' | sort >"$1.usr"
}
# The packages that are installed in state $2 and were not in state $1.
added_packages() {
  comm -13 <(cut -d' ' -f1 "$1.packages") <(cut -d' ' -f1 "$2.packages")
}
# Removes what the check installed and compares the machine with what it was before.
restore() {
  local status=$?
  echo "== removing the packages"
  machine_state "$work/installed"
  mapfile -t added < <(added_packages "$work/before" "$work/installed")
  if [ ${#added[@]} -gt 0 ]; then
    apt_get purge "${added[@]}" >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  machine_state "$work/after"
  local same=yes
  local -A what=([packages]="the installed packages" [usr]="the files under /usr")
  for part in packages usr; do
    if ! diff "$work/before.$part" "$work/after.$part" >"$work/diff.$part"; then
      echo "check-packages: the machine is not as it was: ${what[$part]} differ (< before, > after):" >&2
      cat "$work/diff.$part" >&2
      same=no
    fi
  done
  [ "$same" = yes ] && echo "removed ${added[*]}: the installed packages and the files under /usr are as before"
  rm -rf "$work"
  [ "$same" = yes ] || status=1
  return "$status"
}

echo "== installing the packages with apt-get"
# The packages have one name on the machine, so runs of this check take turns.
lock=/tmp/srmutil-check-packages.lock
: >>"$lock" 2>/dev/null || true
exec 9<"$lock"
flock -w 1800 9 || fail "another run has held $lock for 30 minutes"
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] ||
    fail "$p is on this machine already ($status); this check installs its own build and removes it, so remove that first (apt-get purge $p)"
done
machine_state "$work/before"
trap restore EXIT
quiet apt_get install "${debs[@]}"
machine_state "$work/now"
echo "installed: $(added_packages "$work/before" "$work/now" | tr '\n' ' ')"

# From here on only the system's own search paths find anything.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
echo "== the installed libraries and program"
# /lib is /usr/lib on a merged-/usr system, and the loader may name either.
loaded_from="(/usr)?/lib/$multiarch"
for so in libsrmutil libsrmhost; do
  ldconfig -p | grep -Eq "^[[:space:]]*$so\.so\.$major .*=> $loaded_from/$so\.so\.$major\$" ||
    fail "the loader's cache has no $so.so.$major in /$libdir"
done
[ "$(pkg-config --modversion srmutil)" = "$version" ] || fail "pkg-config does not find srmutil $version"
if [[ " ${packages[*]} " == *" $program "* ]]; then
  [ "$(/usr/bin/srmutil --version)" = "srmutil $version" ] || fail "/usr/bin/srmutil --version does not say srmutil $version"
  [ -f /usr/share/man/man1/srmutil.1.gz ] || fail "no man page /usr/share/man/man1/srmutil.1.gz"
fi
echo "the loader and pkg-config find srmutil $version in /$libdir"

# A program built against the system's files: no run path, and the libraries it loads are the
# installed ones.
check_system_build() {
  local program=$1 name=$2
  if readelf -d "$program" | grep -Eq 'RPATH|RUNPATH'; then fail "$name: the example has a run path"; fi
  ldd "$program" | grep -Eq "libsrmutil\.so\.$major => $loaded_from/libsrmutil\.so\.$major " ||
    fail "$name: the example does not load /$libdir/libsrmutil.so.$major:"$'\n'"$(ldd "$program")"
  run_example "$program" "$name"
}
consumer=$work/consumer
mkdir "$consumer"
cp "$root"/examples/consumer/{CMakeLists.txt,example.cpp} "$consumer"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

echo "== the example with find_package, from the system's files"
quiet cmake -S "$consumer" -B "$work/build-cmake" "${generator[@]}" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
quiet cmake --build "$work/build-cmake"
check_system_build "$work/build-cmake/example" find_package

echo "== the example with the README's pkg-config line"
line=$(sed -n 's/^ *\(c++ .*\$(pkg-config --cflags --libs srmutil)\)$/\1/p' "$root/README.md")
if [ -z "$line" ] || [ "$(wc -l <<<"$line")" -ne 1 ]; then
  fail "the README has no one-line pkg-config build"
fi
mkdir "$work/pkg-config"
cp "$consumer/example.cpp" "$work/pkg-config/app.cpp"
echo "$line"
(cd "$work/pkg-config" && quiet bash -c "$line")
check_system_build "$work/pkg-config/a.out" pkg-config
