#!/usr/bin/env bash
# Benchmark of the extractor's options against the one-core floor, in one run:
#
#   scripts/bench_look.sh [SIZE_MIB]      (default 1024)
#
# Builds a release, generates the benchmark game of SIZE_MIB, then measures,
# BENCH_RUNS times each (default 3), the floor program on one core, and on
# all cores: --list; --only 'textures/*' into a fresh --output folder;
# --only of the largest file of the game (it lies in its largest record);
# and --only of the smallest file inside the largest container record.
# Prints the medians of wall time and peak memory, and each time as a
# ratio of the floor.
#
# Options, in the environment: BENCH_RUNS=N, BENCH_DIR=FOLDER (default
# build-bench/look; removed at the start), BENCH_BUILD=FOLDER (default
# build-bench).
set -euo pipefail

size_mib=${1:-1024}
runs=${BENCH_RUNS:-3}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
data=${BENCH_DIR:-$build/look}

source "$repo/scripts/bench_common.sh"
bench_build extractor make_bench_game bench_floor

rm -rf "$data"
mkdir -p "$data/game"
"$build/bench/make_bench_game" "$data/game" "$data/manifest" --mib "$size_mib"
program="$build/extractor"
"$program" --game "$data/game" --list >"$data/list.txt"
largest=$(tail -n +2 "$data/list.txt" | sort -t$'\t' -k2,2n | tail -n 1 | cut -f1)
# The files below a record's entry folder, by record; the smallest of the
# record whose files add up to the most.
entry=$(tail -n +2 "$data/list.txt" | awk -F'\t' '
  { inside = split($1, parts, "/") >= ($4 == "LINKDATA" ? 4 : 5) }
  inside { key = $4 " " $5; total[key] += $2
           if (!(key in small) || $2 < size[key]) { small[key] = $1; size[key] = $2 } }
  END { for (key in total) if (total[key] > most) { most = total[key]; pick = small[key] }
        print pick }')
echo "The largest file: $largest"
echo "The smallest file inside the largest container record: $entry"

settings=(floor list textures largest entry)
for setting in "${settings[@]}"; do : >"$data/$setting.log"; done
for ((run = 1; run <= runs; run++)); do
  echo "run $run of $runs"
  rm -rf "$data/out"
  drop_cache
  measure "$data/floor.log" taskset -c 0 "$build/bench/bench_floor" "$data/game" "$data/out" \
    "$data/manifest" >/dev/null
  rm -rf "$data/out"
  drop_cache
  measure "$data/list.log" "$program" --game "$data/game" --list >/dev/null
  drop_cache
  measure "$data/textures.log" "$program" --game "$data/game" --only 'textures/*' \
    --output "$data/out" >/dev/null
  rm -rf "$data/out"
  drop_cache
  measure "$data/largest.log" "$program" --game "$data/game" --only "$largest" \
    --output "$data/out" >/dev/null
  rm -rf "$data/out"
  drop_cache
  measure "$data/entry.log" "$program" --game "$data/game" --only "$entry" \
    --output "$data/out" >/dev/null
  rm -rf "$data/out"
done

floor=$(median "$data/floor.log" 1)
echo "Medians of $runs runs ($cache), on $(nproc) cores:"
for setting in "${settings[@]}"; do
  wall=$(median "$data/$setting.log" 1)
  rss=$(median "$data/$setting.log" 3)
  awk -v s="$setting" -v w="$wall" -v f="$floor" -v r="$rss" \
    'BEGIN { printf "  %-9s %7.2f s  %6.3f of the floor  %6.1f MiB\n", s, w, w / f, r / 1024 }'
done
