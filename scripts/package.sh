#!/usr/bin/env bash
# Builds the Windows and the Linux program and writes the release archives:
#   dist/extractor-VERSION-windows-x86_64.zip     extractor.exe, README.txt, LICENSE.txt
#   dist/extractor-VERSION-linux-x86_64.tar.gz    extractor, README.md, LICENSE
# each holding one folder of the archive's name; repack joins extractor
# where the build has it. The Linux programs carry their C++ runtime and zlib
# (build_native) and need only glibc. DIST_DIR names another folder than dist/.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dist=${DIST_DIR:-$repo/dist}

"$repo/scripts/setup.sh"
build_native
build_windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native_build/CMakeCache.txt")

# Packs the files into $dist/NAME.zip or $dist/NAME.tar.gz, in a folder
# NAME: pack NAME.zip|NAME.tar.gz FILE...
pack() {
  local archive=$1 name=${1%.zip}
  shift
  name=${name%.tar.gz}
  local flags=czf format=gnutar
  [[ $archive == *.zip ]] && flags=cf format=zip
  rm -rf "${dist:?}/$name" "$dist/$archive"
  mkdir -p "$dist/$name"
  cp "$@" "$dist/$name/"
  (cd "$dist" && cmake -E tar "$flags" "$archive" --format="$format" -- "$name")
  rm -rf "${dist:?}/$name"
  echo "$dist/$archive"
}

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/windows" "$staging/linux"

# The programs without their symbols.
for program in extractor repack; do
  if [ -f "$windows_build/$program.exe" ]; then
    x86_64-w64-mingw32-strip -o "$staging/windows/$program.exe" "$windows_build/$program.exe"
  fi
  if [ -f "$native_build/$program" ]; then
    strip -o "$staging/linux/$program" "$native_build/$program"
  fi
done
# The texts with Windows line ends, so that every editor shows their lines.
sed 's/$/\r/' "$repo/README.md" >"$staging/windows/README.txt"
sed 's/$/\r/' "$repo/LICENSE" >"$staging/windows/LICENSE.txt"
cp "$repo/README.md" "$repo/LICENSE" "$staging/linux/"

pack "extractor-$version-windows-x86_64.zip" "$staging"/windows/*
pack "extractor-$version-linux-x86_64.tar.gz" "$staging"/linux/*
