#!/usr/bin/env bash
# Builds the unit, end-to-end and damage tests and the program they run
# with clang and the thread sanitizer, any report fatal, in its own build
# folder, and runs them: the helper threads and the driver must share
# nothing unguarded.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$repo/build-tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
cmake --build "$build"
# The thread sanitizer's allocator aborts where a failed allocation would
# throw, so the one test that provokes such a failure cannot run here.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" \
  -E '^BinaryReadTest.AnImpossibleAllocationReportsOutOfMemory$'
