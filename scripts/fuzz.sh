#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes their seed corpora and runs
# every target for SECONDS (default 30) each, as many at once as there are
# cores: scripts/fuzz.sh [SECONDS]. A larger number is the long run. The
# corpora grow in the build folder from run to run; findings are written to
# its fuzz-findings/ folder, and the script exits non-zero when there is one.
set -euo pipefail

seconds=${1:-30}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
targets=(fuzz_linkdata fuzz_zrc fuzz_detect fuzz_pk1 fuzz_pk2 fuzz_pk3 fuzz_run fuzz_repack)

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEXTRACTOR_TESTS=OFF -DEXTRACTOR_FUZZ=ON >/dev/null
cmake --build "$build"

rm -rf "$build/fuzz-seeds"
"$build/fuzz/make_seeds" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"

run_target() {
  local target=$1
  mkdir -p "$build/fuzz-corpus/$target"
  if "$build/fuzz/$target" "$build/fuzz-corpus/$target" "$build/fuzz-seeds/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
      -artifact_prefix="$build/fuzz-findings/$target-" -print_final_stats=1 \
      >"$build/fuzz-logs/$target.log" 2>&1; then
    echo "$target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-logs/$target.log" |
      grep -o '[0-9]*$') runs in ${seconds} s, no finding"
  else
    echo "$target: FINDING, see $build/fuzz-logs/$target.log and $build/fuzz-findings/"
    tail -n 40 "$build/fuzz-logs/$target.log"
    return 1
  fi
}
export -f run_target
export build seconds

printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_target {}'
