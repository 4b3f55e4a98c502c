#!/usr/bin/env bash
# Benchmark of repack on a synthetic game.
#
#   scripts/bench_repack.sh [SIZE_MIB]      (default 1024)
#
# Builds a release, generates a game with bench/make_bench_game (with its
# large records: on 1 GiB, three of 100 to 500 MiB inflated) and extracts
# it, then times, BENCH_RUNS times each (default 3), the extractor on a fresh
# copy of the game, `repack --dry-run` of the unchanged extraction, then,
# after one byte (byte 30, the sizes kept) of each of 100 files spread over
# the tree was changed (files shorter than 31 bytes are skipped),
# and of each of the three largest files of the tree, `repack --dry-run`
# and `repack --in-place` of the edited tree (each in-place run put back
# with --restore), and `repack --apply` of a mod folder of the 100 spread
# files, exported from the tree, in place. Prints the medians of wall time,
# CPU time and peak memory, and checks the targets: the dry run takes at
# most as long as the extractor; the dry run of the edited tree at most
# 1.5 s more than that of the unchanged one; the in-place run at most the
# dry run plus 2 seconds; no repack run above 512 MiB of peak memory (the
# highest of its runs); the mod put in at most in a quarter of the
# extractor's time and 256 MiB. The page cache is dropped before every run where
# that is allowed (root on Linux). Everything goes under BENCH_DIR
# (default build-bench/repack-data), which is removed at the start.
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

: >"$data/extractor" ; : >"$data/dry-run" ; : >"$data/dry-run-edited" ; : >"$data/in-place"
: >"$data/apply"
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
  grep -q "): 0 changed" "$data/dry-run.out" || { cat "$data/dry-run.out"; exit 1; }
done

# Every (candidates / edits)-th file of the tree of at least 31 bytes, and
# the three largest files of the tree, so that large records are rebuilt
# too, get their byte 30 changed, their sizes kept.
at=30
largest=3
find "$data/game/LINKDATA" -type f -size +"$at"c | sort >"$data/candidates"
candidates=$(wc -l <"$data/candidates")
xargs -d '\n' stat -c '%s %n' <"$data/candidates" | sort -n | tail -n "$largest" |
  cut -d' ' -f2- >"$data/largest"
grep -vxF -f "$data/largest" "$data/candidates" |
  awk -v n="$candidates" -v k="$edits" 'NR % int(n / k) == 0 && c < k { print; c++ }' \
  >"$data/spread"
cat "$data/spread" "$data/largest" >"$data/edited"
changed=$((edits + largest))
while read -r file; do
  byte=$(dd if="$file" bs=1 skip="$at" count=1 status=none | tr "\\0" 0)
  if [ "$byte" = E ]; then byte=F; else byte=E; fi
  printf '%s' "$byte" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
done <"$data/edited"
largest_edited=$(xargs -d '\n' stat -c %s <"$data/edited" | sort -n | tail -n 1)
for ((run = 1; run <= runs; run++)); do
  echo "  repack --dry-run with $changed edited files, run $run of $runs"
  timed "$data/dry-run-edited" "$build/repack" --game "$data/game" --dry-run
  grep -q "): $changed changed" "$data/dry-run-edited.out" || { cat "$data/dry-run-edited.out"; exit 1; }
done
for ((run = 1; run <= runs; run++)); do
  echo "  repack --in-place with $changed edited files, run $run of $runs"
  timed "$data/in-place" "$build/repack" --game "$data/game" --in-place
  grep -q "): $changed changed" "$data/in-place.out" || { cat "$data/in-place.out"; exit 1; }
  "$build/repack" --game "$data/game" --restore >/dev/null
done

# A mod folder of the 100 spread files, exported from the tree, put into
# the game without reading the tree.
"$build/repack" --game "$data/game" --export "$data/mod-all" >/dev/null
mkdir -p "$data/mod"
cp "$data/mod-all/repack-mod.txt" "$data/mod/"
sed "s|^$data/game/||" "$data/spread" | while read -r path; do
  mkdir -p "$data/mod/$(dirname "$path")"
  cp "$data/game/$path" "$data/mod/$path"
done
for ((run = 1; run <= runs; run++)); do
  echo "  repack --apply of a mod of $edits files --in-place, run $run of $runs"
  timed "$data/apply" "$build/repack" --game "$data/game" --apply "$data/mod" --in-place
  grep -q "): $edits changed" "$data/apply.out" || { cat "$data/apply.out"; exit 1; }
  "$build/repack" --game "$data/game" --restore >/dev/null
done

echo
echo "repack benchmark of $(date -u +%Y-%m-%d), $(nproc) cores, $cache; medians of $runs runs"
manifest_value() { awk -v name="$1" '$1 == name { print $2 }' "$data/manifest"; }
echo "game: $size_mib MiB, $(manifest_value records) records, $files files;" \
  "$(manifest_value large_records) large records inflating to" \
  "$(($(manifest_value large_inflated) / 1048576)) MiB, largest PK entry" \
  "$(($(manifest_value largest_entry) / 1048576)) MiB"
echo "edited: byte $at of $edits files spread over the $candidates of at least $((at + 1))" \
  "bytes and of the $largest largest, the largest of $((largest_edited / 1048576)) MiB;" \
  "the mod: the $edits spread files"
printf "%-34s %8s %8s %9s\n" run wall CPU "peak RSS"
for run in extractor dry-run dry-run-edited in-place apply; do
  printf "%-34s %6.2f s %6.2f s %5d MiB\n" "$run" "$(median "$data/$run" 1)" \
    "$(median "$data/$run" 2)" "$(($(median "$data/$run" 3) / 1024))"
done
# verdict VALUE LIMIT: whether VALUE is at most LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "MISSED") }'; }
dry_ratio=$(awk -v e="$(median "$data/extractor" 1)" -v d="$(median "$data/dry-run" 1)" \
  'BEGIN { printf "%.2f", d / e }')
edited_extra=$(awk -v d="$(median "$data/dry-run" 1)" -v x="$(median "$data/dry-run-edited" 1)" \
  'BEGIN { printf "%.2f", x - d }')
in_place_extra=$(awk -v d="$(median "$data/dry-run" 1)" -v i="$(median "$data/in-place" 1)" \
  'BEGIN { printf "%.2f", i - d }')
echo "dry run / extractor: $dry_ratio (target: at most 1: $(verdict "$dry_ratio" 1))"
echo "dry run with edits - dry run unchanged: $edited_extra s" \
  "(target: at most 1.5 s: $(verdict "$edited_extra" 1.5))"
echo "in place - dry run: $in_place_extra s (target: at most 2 s: $(verdict "$in_place_extra" 2))"
apply_ratio=$(awk -v e="$(median "$data/extractor" 1)" -v a="$(median "$data/apply" 1)" \
  'BEGIN { printf "%.2f", a / e }')
apply_rss=$(($(sort -n -k3,3 "$data/apply" | tail -n 1 | cut -d' ' -f3) / 1024))
echo "apply of the mod, in place / extractor: $apply_ratio" \
  "(target: at most 0.25: $(verdict "$apply_ratio" 0.25)); peak RSS $apply_rss MiB" \
  "(target: at most 256 MiB: $(verdict "$apply_rss" 256))"
for run in dry-run dry-run-edited in-place; do
  highest=$(($(sort -n -k3,3 "$data/$run" | tail -n 1 | cut -d' ' -f3) / 1024))
  printf "peak RSS of %s, highest of %d runs: %d MiB (target: at most 512 MiB: %s)\n" "$run" \
    "$runs" "$highest" "$(verdict "$highest" 512)"
done
tail -n 1 "$data/in-place.out"
