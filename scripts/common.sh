# Shared by the scripts: the repository, its build folders and the builds.
# Source it; NATIVE_BUILD_DIR and WINDOWS_BUILD_DIR choose other folders.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native_build=${NATIVE_BUILD_DIR:-$repo/build}
windows_build=${WINDOWS_BUILD_DIR:-$repo/build-windows}

# Configures and builds the native release build, whose programs carry their
# C++ runtime and zlib as the release package's do: build_native [TARGET...]
build_native() {
  cmake -S "$repo" -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DEXTRACTOR_STATIC_RUNTIME=ON >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$native_build" --target "$@"
  else
    cmake --build "$native_build"
  fi
}

# Configures and builds the Windows program and its tests (mingw-w64).
build_windows() {
  cmake -S "$repo" -B "$windows_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$windows_build"
}
