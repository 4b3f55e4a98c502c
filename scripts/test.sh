#!/usr/bin/env bash
# Runs the whole test suite: the native build's tests, the Windows build's
# tests under Wine, the sanitizer build's tests and a short run of every
# fuzz target. Stops at the first failure, with a non-zero exit.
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

# One Wine prefix serves the tests, one test at a time.
windows_tests() {
  build_windows
  ctest --test-dir "$windows_build" --output-on-failure --no-tests=error --timeout "$test_timeout" -j 1
}

# The whole suite again, built with the address and undefined-behaviour
# sanitizers.
sanitizer_tests() {
  without_file_override "$repo/scripts/sanitize.sh"
}

# The unit, end-to-end and damage tests again, built with the thread
# sanitizer: the helper threads and the driver share nothing unguarded.
thread_sanitizer_tests() {
  without_file_override "$repo/scripts/tsan.sh"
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
step "Native tests" native_tests
step "Windows tests under Wine" windows_tests
step "Sanitizer tests" sanitizer_tests
step "Thread sanitizer tests" thread_sanitizer_tests
step "Short fuzz runs" short_fuzz_runs
echo "== All tests passed in $SECONDS s"
