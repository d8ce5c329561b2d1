#!/usr/bin/env bash
# Installs the build and test dependencies that are missing on this machine.
# Debian packages only; runs apt-get as root (or through sudo) and only when
# something is missing, so a second run costs nothing. --bench adds the
# tools bench/compare.sh times that neither the build nor the tests need.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  zlib1g-dev libminizip-dev libdeflate-dev
  libgtest-dev libbenchmark-dev
  zip unzip python3 valgrind
  libarchive-tools 7zip time gzip tmux
  clang clang-format libclang-rt-14-dev
  libcli11-dev doxygen strace
  libseccomp-dev
)
if [ "${1:-}" = --bench ]; then
  packages+=(pigz libdeflate-tools)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
