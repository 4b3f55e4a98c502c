#!/usr/bin/env bash
# Benchmark of the extractor against the floor of this machine.
#
#   scripts/bench.sh [SIZE_MIB]      (default 1024)
#
# Builds a release, generates synthetic games (SIZE_MIB, a quarter of it,
# and two games of many small entries), then runs, alternating, the floor
# program (on one core) and the extractor pinned to one core, to two cores
# and on all cores, on a fresh copy of each game, BENCH_RUNS times each
# (default 3). Prints medians of wall time, CPU time, peak memory and
# throughput, the ratio program / floor, how time grows with the size of
# the data and the number of files, and the time of each stage in one more
# run of each setting. The page cache is dropped before
# every run where that is allowed (root on Linux), else the figures are
# warm-cache. Everything is written under BENCH_DIR (default
# build-bench/data), on the file system of the build folder. Then it runs
# the benchmark of repack (scripts/bench_repack.sh) on a game of SIZE_MIB.
set -euo pipefail

size_mib=${1:-1024}
runs=${BENCH_RUNS:-3}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
data=${BENCH_DIR:-$build/data}

source "$repo/scripts/bench_common.sh"
bench_build extractor make_bench_game bench_floor stage_times

# The core settings: a label and the taskset core list (empty: all cores).
all_cores=$(nproc)
core_labels=(1 2 "$all_cores")
core_lists=(0 0-1 "")
pinned() { if [ -n "$1" ]; then echo taskset -c "$1"; fi; }

rm -rf "$data"
mkdir -p "$data"

# manifest_value MANIFEST NAME
manifest_value() { awk -v name="$2" '$1 == name { print $2 }' "$1"; }

run_floor() {
  local game=$1
  rm -rf "$data/scratch"
  drop_cache
  measure "$data/$game.floor" taskset -c 0 "$build/bench/bench_floor" "$data/$game" \
    "$data/scratch" "$data/$game.manifest" >"$data/$game.floor.out"
  rm -rf "$data/scratch"
}

# fresh_copy GAME: a fresh copy of the game with the program in it.
fresh_copy() {
  rm -rf "$data/fresh"
  cp -r "$data/$1" "$data/fresh"
  cp "$build/extractor" "$data/fresh/"
}

# run_program GAME SETTING: a run on the cores of setting SETTING (an index
# into core_labels), checked.
run_program() {
  local game=$1 setting=$2 fresh=$data/fresh
  fresh_copy "$game"
  drop_cache
  measure "$data/$game.program.$setting" $(pinned "${core_lists[$setting]}") "$fresh/extractor" \
    >"$data/$game.program.out"
  local last files expected
  last=$(tail -n 1 "$data/$game.program.out")
  files=$(find "$fresh/LINKDATA" -type f | wc -l)
  expected=$(manifest_value "$data/$game.manifest" final_files)
  if [ "$last" != "EXTRACTION DONE!!!" ] || [ "$files" != "$expected" ]; then
    echo "the extractor failed on $game: last line '$last', $files files of $expected" >&2
    exit 1
  fi
  rm -rf "$fresh"
}

# bench GAME GENERATOR_ARGUMENTS...: generates the game and measures it.
bench() {
  local game=$1
  shift
  echo "Generating $game"
  mkdir -p "$data/$game"
  "$build/bench/make_bench_game" "$data/$game" "$data/$game.manifest" "$@"
  : >"$data/$game.floor"
  for setting in "${!core_labels[@]}"; do : >"$data/$game.program.$setting"; done
  for ((run = 1; run <= runs; run++)); do
    echo "  run $run of $runs"
    run_floor "$game"
    for setting in "${!core_labels[@]}"; do run_program "$game" "$setting"; done
  done
  # One more run of each setting, timed stage by stage from its banners.
  for setting in "${!core_labels[@]}"; do
    fresh_copy "$game"
    drop_cache
    $(pinned "${core_lists[$setting]}") "$data/fresh/extractor" | "$build/bench/stage_times" |
      tr '\n' ' ' >"$data/$game.stages.$setting"
  done
  rm -rf "$data/fresh"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
games=("${size_mib}mib" "$((size_mib / 4))mib" small25k small100k)
bench "${games[0]}" --mib "$size_mib"
bench "${games[1]}" --mib "$((size_mib / 4))"
bench small25k --small 25000
bench small100k --small 100000

# Medians per game and core setting: input MiB, files, floor wall/cpu/rss,
# program wall/cpu/rss.
declare -A input files floor_wall program_wall
echo
echo "Benchmark of $(date -u +%Y-%m-%d), $all_cores cores, $cache; medians of $runs runs;" \
  "load average before: $load_before"
printf "%-10s %5s %9s %8s %7s | %23s | %31s | %5s\n" game cores "input MiB" records files \
  "floor wall / CPU / RSS" "extractor wall / CPU / RSS, MiB/s" ratio
for game in "${games[@]}"; do
  manifest=$data/$game.manifest
  bytes=$(cat "$data/$game"/LINKDATA.* | wc -c)
  input[$game]=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
  files[$game]=$(manifest_value "$manifest" files_created)
  floor_wall[$game]=$(median "$data/$game.floor" 1)
  for setting in "${!core_labels[@]}"; do
    log=$data/$game.program.$setting
    wall=$(median "$log" 1)
    program_wall[$game.$setting]=$wall
    printf "%-10s %5s %9s %8s %7s | %6.2f s %6.2f s %4d MiB | %6.2f s %6.2f s %4d MiB %6.0f | %5.2f\n" \
      "$game" "${core_labels[$setting]}" "${input[$game]}" "$(manifest_value "$manifest" records)" \
      "${files[$game]}" "${floor_wall[$game]}" "$(median "$data/$game.floor" 2)" \
      "$(($(median "$data/$game.floor" 3) / 1024))" \
      "$wall" "$(median "$log" 2)" "$(($(median "$log" 3) / 1024))" \
      "$(awk -v i="${input[$game]}" -v w="$wall" 'BEGIN { print i / w }')" \
      "$(awk -v p="$wall" -v f="${floor_wall[$game]}" 'BEGIN { print p / f }')"
  done
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Seconds by stage, one more run of each setting:"
for game in "${games[@]}"; do
  for setting in "${!core_labels[@]}"; do
    printf "  %-10s %2s cores: %s\n" "$game" "${core_labels[$setting]}" \
      "$(cat "$data/$game.stages.$setting")"
  done
done

echo
echo "Floor work of the last run (copy, inflation with zlib, creating the files with the extracted bytes):"
for game in "${games[@]}"; do echo "  $game: $(cat "$data/$game.floor.out")"; done

# growth FROM TO WHAT: how wall time grows from one game to another.
growth() {
  awk -v what="$3" -v fi="$4" -v ti="$5" -v ff="${floor_wall[$1]}" -v tf="${floor_wall[$2]}" \
    -v fp="${program_wall[$1.$last_setting]}" -v tp="${program_wall[$2.$last_setting]}" -v from="$1" -v to="$2" 'BEGIN {
      printf "  %s to %s: %s x%.2f, floor time x%.2f, extractor time x%.2f\n",
        from, to, what, ti / fi, tf / ff, tp / fp }'
}
last_setting=$((${#core_labels[@]} - 1))
echo
echo "Growth, on all cores:"
growth "${games[1]}" "${games[0]}" "input" "${input[${games[1]}]}" "${input[${games[0]}]}"
growth small25k small100k "files" "${files[small25k]}" "${files[small100k]}"

largest=$(manifest_value "$data/${games[0]}.manifest" largest_entry)
rss=$(($(median "$data/${games[0]}.program.$last_setting" 3) / 1024))
echo
echo "Peak memory of the extractor on ${games[0]}, all cores: $rss MiB; bound: 128 MiB plus" \
  "the largest entry an unpacker may hold ($((largest / 1048576)) MiB)"

echo
echo "== repack"
BENCH_DIR="$build/repack-data" "$repo/scripts/bench_repack.sh" "$size_mib"
