#!/usr/bin/env bash
# Runs the whole test suite: the native build's tests, the Windows build's
# tests under Wine, the release package, the sanitizer build's tests and a
# short run of every fuzz target. Stops at the first failure, with a
# non-zero exit.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# No test may hang the run.
test_timeout=300

# Runs a command without the root's power to read and write any file, so that
# tests of unreadable folders meet unreadable folders (tests skip themselves
# where that does not hold).
without_file_override() {
  local drop=(setpriv --inh-caps=-dac_override,-dac_read_search
              --bounding-set=-dac_override,-dac_read_search)
  if [ "$(id -u)" -ne 0 ]; then
    "$@"
  elif "${drop[@]}" true 2>/dev/null; then
    "${drop[@]}" "$@"
  else
    echo "Cannot drop the root's file capabilities; tests of unreadable files will skip."
    "$@"
  fi
}

native_tests() {
  build_native
  without_file_override ctest --test-dir "$native_build" --output-on-failure --no-tests=error \
    --timeout "$test_timeout" -j "$(nproc)"
}

# One Wine prefix serves the tests, one test at a time. A test that fails is
# run once more: under load Wine now and then fails to start a program at
# all (no output, in a hundredth of a second); a real failure fails twice.
windows_tests() {
  build_windows
  ctest --test-dir "$windows_build" --output-on-failure --no-tests=error --timeout "$test_timeout" -j 1 \
    --repeat until-pass:2
}

# The Linux programs of the release need no shared library but glibc's:
# linux_needs_only_glibc PROGRAM... prints the newest glibc symbol version
# each needs.
linux_needs_only_glibc() {
  local program needed
  for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    if grep -vx -e libc.so.6 -e libm.so.6 -e ld-linux-x86-64.so.2 <<<"$needed"; then
      echo "$program needs the shared libraries above, not only glibc's"
      return 1
    fi
    echo "$(basename "$program") needs glibc's libraries only, symbols up to" \
      "$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)"
  done
}

# The release archives: scripts/package.sh writes both, the Linux programs
# need only glibc, and the programs unpacked from them (the Windows one under
# Wine) run the sample game to the same console output and the same tree.
package_tests() (
  local scratch wine
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  DIST_DIR=$scratch/dist "$repo/scripts/package.sh"
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native_build/CMakeCache.txt")
  local windows=extractor-$version-windows-x86_64 linux=extractor-$version-linux-x86_64
  cd "$scratch"
  cmake -E tar xf "dist/$windows.zip"
  cmake -E tar xf "dist/$linux.tar.gz"
  ls "$windows/README.txt" "$windows/LICENSE.txt" "$linux/README.md" "$linux/LICENSE" >/dev/null
  linux_needs_only_glibc "$linux/extractor" "$linux/repack"

  for system in windows linux; do
    mkdir "$system"
    "$native_build/tests/make_game" "$system/game"
  done
  cp "$windows/extractor.exe" windows/game/
  cp "$linux/extractor" linux/game/
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  WINEDEBUG=-all WINEPREFIX="$windows_build/wine-prefix" WINEDLLOVERRIDES=mscoree,mshtml= \
    "$wine" "Z:$scratch/windows/game/extractor.exe" </dev/null >windows.txt 2>&1
  linux/game/extractor </dev/null >linux.txt 2>&1
  grep -q '^EXTRACTION DONE!!!' windows.txt

  # Transcripts with the game folder as <root>/ and '/' as separator.
  tr -d '\r' <windows.txt | tr '\\' / | sed "s|Z:$scratch/windows/game/|<root>/|g" >windows.out
  sed "s|$scratch/linux/game/|<root>/|g" linux.txt >linux.out
  diff linux.out windows.out
  for system in windows linux; do
    (cd "$system/game" && find LINKDATA -type d | LC_ALL=C sort &&
      find LINKDATA -type f -exec sha256sum {} + | LC_ALL=C sort -k2) >"$system.tree"
  done
  diff linux.tree windows.tree
  echo "Both archives written; their programs give the same $(wc -l <linux.out) lines and $(grep -c . linux.tree) folders and files."
)

# The whole suite again, built with the address and undefined-behaviour
# sanitizers.
sanitizer_tests() {
  without_file_override "$repo/scripts/sanitize.sh" address
}

# The unit, end-to-end and damage tests again, built with the thread
# sanitizer: the helper threads and the driver share nothing unguarded.
thread_sanitizer_tests() {
  without_file_override "$repo/scripts/sanitize.sh" thread
}

# A short run of every fuzz target from the fixture writer's seeds.
short_fuzz_runs() {
  "$repo/scripts/fuzz.sh" 30
}

# Runs one step and prints how long it took.
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: passed in $((SECONDS - start)) s"
}

"$repo/scripts/setup.sh"
# The steps of the suite, in order; each is one function above.
step "Layers of the source" "$repo/scripts/layers.sh"
step "Native tests" native_tests
step "Windows tests under Wine" windows_tests
step "Release package" package_tests
step "Sanitizer tests" sanitizer_tests
step "Thread sanitizer tests" thread_sanitizer_tests
step "Short fuzz runs" short_fuzz_runs
echo "== All tests passed in $SECONDS s"
