#!/usr/bin/env bash
# Installs the tools and libraries that the builds and tests need on a
# Debian or Ubuntu machine; quick when everything is there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ zlib1g-dev googletest libgtest-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64
  clang libclang-rt-14-dev time
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then
  apt=(sudo "${apt[@]}")
fi
echo "Installing: ${missing[*]}"
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
