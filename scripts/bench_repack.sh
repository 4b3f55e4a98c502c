#!/usr/bin/env bash
# Benchmark of repack on a synthetic game.
#
#   scripts/bench_repack.sh [SIZE_MIB]      (default 1024)
#
# Builds a release, generates a game with bench/make_bench_game and extracts
# it, then times, BENCH_RUNS times each (default 3), the extractor on a fresh
# copy of the game, `repack --dry-run` of the unchanged extraction, and
# `repack --in-place` after 100 files of the tree were edited (each run put
# back with --restore). Prints the medians of wall time, CPU time and peak
# memory, and checks the two targets: the dry run takes at most as long as
# the extractor, the in-place run at most the dry run plus 2 seconds. The
# page cache is dropped before every run where that is allowed (root on
# Linux). Everything goes under BENCH_DIR (default build-bench/repack-data).
set -euo pipefail

size_mib=${1:-1024}
runs=${BENCH_RUNS:-3}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
data=${BENCH_DIR:-$build/repack-data}
edits=100

source "$repo/scripts/bench_common.sh"
bench_build extractor repack make_bench_game

# timed LOG COMMAND...: runs the command after dropping the cache and
# appends "wall cpu rss_kib" to LOG; its output goes to LOG.out.
timed() {
  local log=$1
  shift
  drop_cache
  measure "$log" "$@" >"$log.out" 2>&1
}

rm -rf "$data"
mkdir -p "$data/game"
echo "Generating a game of $size_mib MiB"
"$build/bench/make_bench_game" "$data/game" "$data/manifest" --mib "$size_mib"
cp "$build/extractor" "$data/game/"
echo "Extracting it once for repack"
(cd "$data" && game/extractor >/dev/null)
files=$(find "$data/game/LINKDATA" -type f | wc -l)

: >"$data/extractor" ; : >"$data/dry-run" ; : >"$data/in-place"
for ((run = 1; run <= runs; run++)); do
  echo "  extractor, run $run of $runs"
  rm -rf "$data/fresh"
  mkdir -p "$data/fresh"
  cp "$data/game"/LINKDATA*.IDX "$data/game"/LINKDATA*.BIN "$data/game/extractor" "$data/fresh/"
  timed "$data/extractor" "$data/fresh/extractor"
  rm -rf "$data/fresh"
done
for ((run = 1; run <= runs; run++)); do
  echo "  repack --dry-run, run $run of $runs"
  timed "$data/dry-run" "$build/repack" --game "$data/game" --dry-run
  grep -q "0 changed" "$data/dry-run.out" || { cat "$data/dry-run.out"; exit 1; }
done

# Every (files / edits)-th file of the tree gets the byte in its middle changed.
find "$data/game/LINKDATA" -type f | sort | awk -v n="$files" -v k="$edits" \
  'NR % int(n / k) == 0 && c < k { print; c++ }' >"$data/edited"
while read -r file; do
  middle=$(($(stat -c %s "$file") / 2))
  byte=$(dd if="$file" bs=1 skip="$middle" count=1 status=none | tr "\\0" 0)
  if [ "$byte" = E ]; then byte=F; else byte=E; fi
  printf '%s' "$byte" | dd of="$file" bs=1 seek="$middle" conv=notrunc status=none
done <"$data/edited"
for ((run = 1; run <= runs; run++)); do
  echo "  repack --in-place with $edits edited files, run $run of $runs"
  timed "$data/in-place" "$build/repack" --game "$data/game" --in-place
  grep -q "$edits changed" "$data/in-place.out" || { cat "$data/in-place.out"; exit 1; }
  "$build/repack" --game "$data/game" --restore >/dev/null
done

echo
echo "repack benchmark of $(date -u +%Y-%m-%d), $(nproc) cores, $cache; medians of $runs runs"
echo "game: $size_mib MiB, $(awk '$1 == "records" { print $2 }' "$data/manifest") records, $files files"
printf "%-34s %8s %8s %9s\n" run wall CPU "peak RSS"
for run in extractor dry-run in-place; do
  printf "%-34s %6.2f s %6.2f s %5d MiB\n" "$run" "$(median "$data/$run" 1)" \
    "$(median "$data/$run" 2)" "$(($(median "$data/$run" 3) / 1024))"
done
awk -v e="$(median "$data/extractor" 1)" -v d="$(median "$data/dry-run" 1)" \
  -v i="$(median "$data/in-place" 1)" 'BEGIN {
    printf "dry run / extractor: %.2f (target: at most 1)\n", d / e
    printf "in place - dry run: %.2f s (target: at most 2 s)\n", i - d }'
tail -n 1 "$data/in-place.out"
