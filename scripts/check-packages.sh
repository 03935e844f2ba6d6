#!/usr/bin/env bash
# Makes the Debian packages of a build (cpack -G DEB) and checks them as a Debian maintainer and
# a host that installs them meet them: what each package holds and depends on, its fields
# (Multi-Arch) and the library package's symbols file; the binaries built with the hardening
# flags that dpkg-buildflags gives (bound at start, read-only relocations), stripped of .comment,
# with no run path and no path of the build; the man page as man, mandoc and lexgrog read it; lintian, of which only the two
# warnings that the README names may be left; the same bytes from a second build of the same
# sources in another folder. Then it installs them with the README's line, checks the installed
# program, and builds and runs the example program of examples/consumer with find_package, the
# README's pkg-config line and its Makefile against the system's files alone (no prefix, run
# path or LD_LIBRARY_PATH). The packages are then removed, and the machine must be as it was:
# the same installed packages, the same files under /usr. Runs as root (or with sudo); runs on
# one machine take turns.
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
for tool in mandoc lexgrog man dpkg-buildflags readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: install it (scripts/install-deps.sh)"
done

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
holds_only "$dev" "^(usr/include/(srm|srm/detail|host)/[A-Za-z0-9_]+\.h|$libdir/lib[a-z]+\.so|$libdir/cmake/srmutil/[A-Za-z-]+\.cmake|$libdir/pkgconfig/srmutil\.pc)$"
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
# Multi-Arch: the libraries' packages install beside those of another architecture, and the
# program serves a package of any.
declare -A multi_arch=([$lib]=same [$dev]=same [$program]=foreign)
for p in "${packages[@]}"; do
  [ "$(field "$p" Multi-Arch)" = "${multi_arch[$p]}" ] ||
    fail "$p has Multi-Arch '$(field "$p" Multi-Arch)', not ${multi_arch[$p]}"
done
# The symbols file: every promised symbol of both libraries, with the version that first had it.
promised=$(dpkg-deb --info "$(deb "$lib")" symbols) || fail "$lib has no symbols file"
for so in libsrmutil libsrmhost; do
  grep -qx "$so.so.$major $lib #MINVER#" <<<"$promised" || fail "$lib's symbols file has no $so.so.$major"
done
[ "$(grep -c '^ _Z' <<<"$promised")" -gt 100 ] || fail "$lib's symbols file holds too few symbols"
echo "${packages[*]} $version: contents, dependencies and fields as they should be"

echo "== the binaries: hardening, stripping, run paths"
unpacked=$work/unpacked
for p in "${packages[@]}"; do dpkg-deb -x "$(deb "$p")" "$unpacked"; done
# The hardening flags of dpkg-buildflags (with hardening=+all) that apply to compiling are in
# every compile command of the build; those of the linker are seen in the binaries.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
wanted=()
for flag in $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS); do
  # The debugging information and the optimisation are the build type's; the build maps its
  # own paths (cmake/SrmBuildFlags.cmake).
  case $flag in -g | -O* | -ffile-prefix-map=*) continue ;; esac
  wanted+=("$flag")
done
commands=$(grep '"command":' "$build/compile_commands.json" | grep -v '/fuzz/') ||
  fail "$build/compile_commands.json holds no compile commands"
for flag in "${wanted[@]}"; do
  without=$(grep -vF -- " $flag " <<<"$commands" || true)
  [ -z "$without" ] ||
    fail "dpkg-buildflags gives $flag, which $(wc -l <<<"$without") compile commands lack (cmake/SrmBuildFlags.cmake), such as:"$'\n'"$(head -n1 <<<"$without")"
done
linker=$(dpkg-buildflags --get LDFLAGS)
for flag in $linker; do
  case $flag in -Wl,-z,relro | -Wl,-z,now) ;; *) fail "dpkg-buildflags gives the linker $flag, which this check does not know: add it to cmake/SrmBuildFlags.cmake and here" ;; esac
done
unset DEB_BUILD_MAINT_OPTIONS
elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  elves=$((elves + 1))
  name=${file#"$unpacked"/}
  dynamic=$(readelf -d "$file")
  if grep -Eq 'RPATH|RUNPATH' <<<"$dynamic"; then fail "/$name has a run path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"; fi
  if [[ " $linker " == *" -Wl,-z,now "* ]]; then
    grep -Eq 'BIND_NOW|Flags:.* NOW' <<<"$dynamic" || fail "/$name is not bound at start (-z now)"
  fi
  if [[ " $linker " == *" -Wl,-z,relro "* ]]; then
    readelf -lW "$file" | grep -q GNU_RELRO || fail "/$name has no read-only relocations (-z relro)"
  fi
  sections=$(readelf -SW "$file")
  if grep -Eq '\] \.(comment|debug_info|symtab) ' <<<"$sections"; then
    fail "/$name is not stripped (.comment, .debug_info or .symtab left)"
  fi
done < <(find "$unpacked" -type f -print0)
[ "$elves" -ge 3 ] || fail "the packages hold $elves ELF files, not the two libraries and the program"
# No path of the build reaches the packages: not the source tree's, not the build tree's.
for path in "$root" "$build"; do
  found=$(grep -rlaF -- "$path" "$unpacked" || true)
  [ -z "$found" ] || fail "the packages hold the path $path in:"$'\n'"$found"
done
echo "$elves binaries: the flags of dpkg-buildflags, relro and bind-now, stripped, no run path or build path"

echo "== the man page"
page=$work/srmutil.1
zcat "$unpacked/usr/share/man/man1/srmutil.1.gz" >"$page"
said=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$said" ] || fail "man --warnings reports of the man page:"$'\n'"$said"
said=$(mandoc -T lint "$page" 2>&1) || true
[ -z "$said" ] || fail "mandoc -T lint reports of the man page:"$'\n'"$said"
lexgrog "$page" | grep -q ': "srmutil - ' || fail "lexgrog finds no NAME line in the man page"
for command in "demo" "job run" "dumps list" "help"; do
  grep -qx "\.SS \"srmutil ${command//-/\\-}\"" "$page" || fail "the man page has no section srmutil $command"
done
echo "man, mandoc and lexgrog find nothing to say of the man page"

debs=()
for p in "${packages[@]}"; do debs+=("$(deb "$p")"); done
echo "== lintian"
command -v lintian >/dev/null || fail "lintian is missing: install it (scripts/install-deps.sh)"
# Two warnings stay, as the README says: the copyright file names no copyright holder (the sources
# name none), and cpack's own ldconfig call in the library package's scripts beside its trigger.
# Any other error or warning fails the check; notes and pedantic tags are shown.
allowed='copyright-without-copyright-notice|maintscript-calls-ldconfig'
report=$(lintian --display-info --pedantic "${debs[@]}" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$report" ] || echo "$report" | sed 's/^/  /'
new=$(grep -E '^[EW]: ' <<<"$report" | grep -Ev "^W: [^ ]+: ($allowed)( |$)" || true)
[ -z "$new" ] || fail "lintian reports what the README does not name:"$'\n'"$new"
echo "lintian: no error, and no warning but the two the README names"

echo "== the same bytes from a second build of these sources in another folder"
# A copy of the tree's files as they are (changes not yet committed included), built as this
# build is, with its packages made by another cpack run: every package must be the same file.
copy=$work/second/srmutil-$version
mkdir -p "$copy"
(cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$copy") ||
  fail "could not copy the sources to $copy"
settings=()
for entry in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_INSTALL_PREFIX SRM_BUILD_TOOLS SRM_HARDENING \
  SRM_WARNINGS_AS_ERRORS SRM_SANITIZE SRM_PACKAGE_MAINTAINER; do
  settings+=("-D$entry=$(cache_value "$entry" "$build")")
done
SOURCE_DATE_EPOCH=$(cache_value SRM_SOURCE_DATE_EPOCH "$build") quiet cmake -S "$copy" \
  -B "$copy/build-second" -G "$(cache_value CMAKE_GENERATOR "$build")" "${settings[@]}" \
  -DSRM_BUILD_TESTS=OFF -DSRM_BUILD_BENCHMARKS=OFF
quiet cmake --build "$copy/build-second" -j "$(nproc)"
quiet cpack -G DEB -B "$work/second/debs" --config "$copy/build-second/CPackConfig.cmake"
for p in "${packages[@]}"; do
  second=$work/second/debs/$(basename "$(deb "$p")")
  if ! cmp -s "$(deb "$p")" "$second"; then
    mkdir -p "$work/second/unpacked/$p"
    dpkg-deb -x "$second" "$work/second/unpacked/$p"
    dpkg-deb -x "$(deb "$p")" "$work/second/unpacked/$p.first"
    fail "$p differs between the two builds:"$'\n'"$(diff -r "$work/second/unpacked/$p.first" "$work/second/unpacked/$p" 2>&1 | head -n 20)"$'\n'"$(cmp "$(deb "$p")" "$second" 2>&1)"
  fi
done
rm -rf "$work/second"
echo "${packages[*]}: the same bytes from both builds"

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
# With the README's line, as a user runs it: in a folder whose build-deb/ holds the packages.
install_line=$(grep -E '^ +.*apt-get install \./build-deb/\*\.deb$' "$root/README.md" | sed 's/^ *//')
[ -n "$install_line" ] && [ "$(wc -l <<<"$install_line")" -eq 1 ] ||
  fail "the README has no one-line apt-get install of ./build-deb/*.deb"
mkdir "$work/readme"
ln -s "$work/debs" "$work/readme/build-deb"
echo "$install_line"
printf 'APT::Get::Assume-Yes "true";\nDPkg::Lock::Timeout "300";\n' >"$work/apt.conf"
(cd "$work/readme" && DEBIAN_FRONTEND=noninteractive APT_CONFIG=$work/apt.conf quiet bash -c "$install_line")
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
  # Each library from the system's folder, none through a folder relative to the program.
  loaded=$(ldd /usr/bin/srmutil)
  if grep -q '/\.\./' <<<"$loaded"; then fail "/usr/bin/srmutil loads libraries through a relative folder:"$'\n'"$loaded"; fi
  grep -Eq "libsrmutil\.so\.$major => $loaded_from/libsrmutil\.so\.$major " <<<"$loaded" ||
    fail "/usr/bin/srmutil does not load /$libdir/libsrmutil.so.$major:"$'\n'"$loaded"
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
cp "$root"/examples/consumer/{CMakeLists.txt,Makefile,example.cpp} "$consumer"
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

echo "== the example with its Makefile, from the system's files"
quiet make -C "$consumer" CXXFLAGS="-Wall -Wextra -Werror"
check_system_build "$consumer/example" Makefile
