#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing, with apt's output on the
# terminal. A dpkg lock held by another installation is waited for, up to five minutes.
set -euo pipefail

packages=(cmake g++ make ninja-build pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev clang libclang-rt-14-dev clang-format clang-tidy dpkg-dev file
  lintian mandoc abigail-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "all ${#packages[@]} packages are installed"
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get -o DPkg::Lock::Timeout=300 update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q \
  "${missing[@]}"
