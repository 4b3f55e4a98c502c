#!/usr/bin/env bash
# Builds the whole test suite (unit, end-to-end and damage tests, and the
# programs they run) with clang and a sanitizer, any report fatal, in its own
# build folder, and runs it: scripts/sanitize.sh [address|thread].
#   address  the address and undefined-behaviour sanitizers (build-sanitize)
#   thread   the thread sanitizer: the helper threads and the driver must
#            share nothing unguarded (build-tsan)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-address} in
  address)
    build=${SANITIZE_BUILD_DIR:-$repo/build-sanitize}
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  thread)
    build=${TSAN_BUILD_DIR:-$repo/build-tsan}
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
    # The derivation runs on one thread: its damaged corpus, some thousand
    # runs of the program that the damage test makes on every core too, is
    # left to the address build.
    skip='|^DerivationCorpus.DamagedGames'
    ;;
  *)
    echo "usage: scripts/sanitize.sh [address|thread]" >&2
    exit 2
    ;;
esac

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" ${SANITIZE_JOBS:+-j "$SANITIZE_JOBS"}
# The sanitizers' operator new aborts where a failed allocation would throw,
# so the one test that provokes such a failure cannot run here.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "${SANITIZE_JOBS:-$(nproc)}" \
  -E "^BinaryReadTest.AnImpossibleAllocationFailsQuietly\$${skip-}"
