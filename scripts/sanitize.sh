#!/usr/bin/env bash
# Builds the whole test suite (unit, end-to-end and damage tests, and the
# program they run) with clang and the address and undefined-behaviour
# sanitizers, any report fatal, in its own build folder, and runs it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$repo/build-sanitize}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake --build "$build"
# AddressSanitizer's operator new aborts where a failed allocation would
# throw, so the one test that provokes such a failure cannot run here.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" \
  -E '^BinaryReadTest.AnImpossibleAllocationReportsOutOfMemory$'

