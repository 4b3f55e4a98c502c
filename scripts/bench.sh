#!/usr/bin/env bash
# Benchmark of the extractor against the floor of this machine.
#
#   scripts/bench.sh [SIZE_MIB]      (default 1024)
#
# Builds a release, generates synthetic games (SIZE_MIB, a quarter of it,
# and two games of many small entries), then runs, alternating, the floor
# program (on one core) and the extractor pinned to one core, to two cores
# and on all cores, on a fresh copy of each game, BENCH_RUNS times each
# (default 3): the program as it runs (the direct path on a fresh game),
# and for comparison the staged path alone (`extractor_paths staged`). Each game is measured in two places, each against the floor
# measured there in the same run: on disk (the file system of the build
# folder) and in memory (a tmpfs). Prints medians of wall time, CPU time,
# peak memory and throughput, the ratio program / floor, per game the
# ratios at 1, 2 and all cores with the peak memory, the time of each stage
# in one more run of each setting, and how time grows with the size of the
# data and the number of files: a growth series of a quarter of SIZE_MIB,
# SIZE_MIB and, in memory, twice SIZE_MIB, on disk four times SIZE_MIB
# (256 MiB, 1 GiB, 2 and 4 GiB by default) on all cores, in seconds per GiB
# of input, with the peak memory, and beside it the seconds per GiB until
# the tree is on disk: the run and a sync of the place's file system after
# it, timed together, for the floor and the program alike, so that a run
# bound by the disk's write speed shows as such. The games of twice and four times
# SIZE_MIB are measured on all cores only, the one of four times on disk
# only (in memory it would take most of the machine's memory). The page cache is
# dropped before every run where that is allowed (root on Linux), else the
# figures are warm-cache. Then it runs the benchmark of repack
# (scripts/bench_repack.sh) on a game of SIZE_MIB.
#
# Options, in the environment:
#   BENCH_RUNS=N        runs of each setting (default 3)
#   BENCH_DIR=FOLDER    where the games and logs go on disk (default
#                       build-bench/data; removed at the start; needs about
#                       22 GB free with the defaults, each game removed once
#                       measured)
#   BENCH_TMPFS=FOLDER  a folder on a tmpfs for the runs in memory (default
#                       /dev/shm); the script works in its subfolder
#                       extractor-bench, removed at the end; a game that
#                       does not fit in it (or in the free memory) with
#                       room to spare is measured on disk only
#   BENCH_MEMORY=0      no runs in memory
#   BENCH_GROWTH=0      no games of twice and four times SIZE_MIB (they take
#                       about as long as all the other games together)
#   BENCH_STAGED=0      no runs of the staged path
#   BENCH_REPACK=0      no benchmark of repack at the end
#   BENCH_WRITES=0      no count of what each path writes (bench_writes.sh)
#   BENCH_BUILD=FOLDER  the build folder (default build-bench)
set -euo pipefail

size_mib=${1:-1024}
runs=${BENCH_RUNS:-3}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
data=${BENCH_DIR:-$build/data}
tmpfs=${BENCH_TMPFS:-/dev/shm}/extractor-bench

source "$repo/scripts/bench_common.sh"
bench_build extractor extractor_paths make_bench_game bench_floor stage_times

# The core settings: a label and the taskset core list (empty: all cores).
all_cores=$(nproc)
core_labels=(1 2 "$all_cores")
core_lists=(0 0-1 "")
last_setting=$((${#core_labels[@]} - 1))
pinned() { if [ -n "$1" ]; then echo taskset -c "$1"; fi; }

# The paths measured: the program, which takes the direct path on a fresh
# game, and the staged path alone.
paths=(direct)
if [ "${BENCH_STAGED:-1}" != 0 ]; then paths+=(staged); fi
# path_command PATH FOLDER: the command line of a path's run in FOLDER.
path_command() {
  if [ "$1" = staged ]; then echo "$2/extractor_paths staged"; else echo "$2/extractor"; fi
}

places=(disk)
if [ "${BENCH_MEMORY:-1}" != 0 ]; then
  case $(stat -f -c %T "$(dirname "$tmpfs")") in
    tmpfs | ramfs) places+=(memory) ;;
    *)
      echo "$(dirname "$tmpfs") is not on a tmpfs; set BENCH_TMPFS, or BENCH_MEMORY=0" >&2
      exit 1
      ;;
  esac
fi
# place_root PLACE: the folder of the games of a place.
place_root() { if [ "$1" = memory ]; then echo "$tmpfs"; else echo "$data"; fi; }

rm -rf "$data" "$tmpfs"
mkdir -p "$data"
trap 'rm -rf "$tmpfs"' EXIT

# add_synced LOG FOLDER: syncs the file system of FOLDER and appends to the
# last line of LOG, that of the run just measured, its wall time plus the
# seconds of the sync: the time until what the run wrote is on disk.
add_synced() {
  local start end
  start=$(date +%s.%N)
  sync -f "$2"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" '{ line[NR] = $0; wall = $1 }
    END { for (i = 1; i < NR; i++) print line[i]; printf "%s %.2f\n", line[NR], wall + e - s }' \
    "$1" >"$1.new"
  mv "$1.new" "$1"
}

# manifest_value MANIFEST NAME
manifest_value() { awk -v name="$2" '$1 == name { print $2 }' "$1"; }

# run_floor GAME PLACE
run_floor() {
  local game=$1 place=$2 root
  root=$(place_root "$2")
  rm -rf "$root/scratch"
  drop_cache
  measure "$data/$game.$place.floor" taskset -c 0 "$build/bench/bench_floor" "$root/$game" \
    "$root/scratch" "$data/$game.manifest" >"$data/$game.$place.floor.out"
  add_synced "$data/$game.$place.floor" "$root"
  rm -rf "$root/scratch"
}

# fresh_copy GAME PLACE: a fresh copy of the game with the program in it,
# in ROOT/fresh.
fresh_copy() {
  local root
  root=$(place_root "$2")
  rm -rf "$root/fresh"
  cp -r "$root/$1" "$root/fresh"
  cp "$build/extractor" "$build/tests/extractor_paths" "$root/fresh/"
}

# run_program GAME PLACE SETTING PATH: a run of PATH on the cores of setting
# SETTING (an index into core_labels), checked.
run_program() {
  local game=$1 place=$2 setting=$3 path=$4 fresh
  fresh=$(place_root "$place")/fresh
  fresh_copy "$game" "$place"
  drop_cache
  # shellcheck disable=SC2046
  measure "$data/$game.$place.$path.$setting" $(pinned "${core_lists[$setting]}") \
    $(path_command "$path" "$fresh") >"$data/$game.program.out"
  add_synced "$data/$game.$place.$path.$setting" "$fresh"
  local last files expected
  last=$(tail -n 1 "$data/$game.program.out")
  files=$(find "$fresh/LINKDATA" -type f | wc -l)
  expected=$(manifest_value "$data/$game.manifest" final_files)
  if [ "$last" != "EXTRACTION DONE!!!" ] || [ "$files" != "$expected" ]; then
    echo "the extractor ($path) failed on $game ($place): last line '$last', $files files of $expected" >&2
    exit 1
  fi
  rm -rf "$fresh"
}

# measure_game GAME PLACE SETTING...: the runs of a game in one place.
measure_game() {
  local game=$1 place=$2
  shift 2
  echo "  $place"
  : >"$data/$game.$place.floor"
  for setting in "$@"; do
    for path in "${paths[@]}"; do : >"$data/$game.$place.$path.$setting"; done
  done
  for ((run = 1; run <= runs; run++)); do
    echo "    run $run of $runs"
    run_floor "$game" "$place"
    for setting in "$@"; do
      for path in "${paths[@]}"; do run_program "$game" "$place" "$setting" "$path"; done
    done
  done
  # One more run of each setting, timed stage by stage from its banners
  # (the direct path prints them as its files are done, most at the end).
  local fresh
  fresh=$(place_root "$place")/fresh
  for setting in "$@"; do
    for path in "${paths[@]}"; do
      fresh_copy "$game" "$place"
      drop_cache
      # shellcheck disable=SC2046
      $(pinned "${core_lists[$setting]}") $(path_command "$path" "$fresh") |
        "$build/bench/stage_times" | tr '\n' ' ' >"$data/$game.$place.stages.$path.$setting"
    done
  done
  rm -rf "$fresh"
}

# fits_in_memory GAME: whether the game, its fresh copy and what the
# extraction and the floor make of it fit in the tmpfs and in the free
# memory, with room to spare.
fits_in_memory() {
  local game=$1 input final need room free
  input=$(cat "$data/$game.bytes")
  final=$(manifest_value "$data/$game.manifest" final_bytes)
  need=$((2 * input + 2 * final + (1 << 30)))
  room=$(df -B1 --output=avail "$(dirname "$tmpfs")" | tail -n 1)
  free=$(($(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo) * 1024))
  [ "$need" -le "$room" ] && [ "$need" -le "$free" ]
}

# bench GAME "SETTING..." "PLACE..." GENERATOR_ARGUMENTS...: generates the
# game on disk and measures it in each place (that it fits in), then
# removes it.
declare -A measured_in
bench() {
  local game=$1 settings=$2 where=$3
  shift 3
  echo "Generating $game"
  mkdir -p "$data/$game"
  "$build/bench/make_bench_game" "$data/$game" "$data/$game.manifest" "$@"
  cat "$data/$game"/LINKDATA.* | wc -c >"$data/$game.bytes"
  measured_in[$game]=""
  for place in $where; do
    if [ "$place" = memory ]; then
      if ! fits_in_memory "$game"; then
        echo "  memory: skipped, $game does not fit in $tmpfs with room to spare"
        continue
      fi
      mkdir -p "$tmpfs"
      cp -r "$data/$game" "$tmpfs/$game"
    fi
    # shellcheck disable=SC2086
    measure_game "$game" "$place" $settings
    measured_in[$game]+=" $place"
    if [ "$place" = memory ]; then rm -rf "${tmpfs:?}/$game"; fi
  done
  rm -rf "${data:?}/$game"
}

all_settings="${!core_labels[*]}"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
start_time=$(date -u +%H:%M)
games=("${size_mib}mib" "$((size_mib / 4))mib" small25k small100k)
bench "${games[0]}" "$all_settings" "${places[*]}" --mib "$size_mib"
bench "${games[1]}" "$all_settings" "${places[*]}" --mib "$((size_mib / 4))"
bench small25k "$all_settings" "${places[*]}" --small 25000
bench small100k "$all_settings" "${places[*]}" --small 100000
growth_games=("${games[1]}" "${games[0]}")
if [ "${BENCH_GROWTH:-1}" != 0 ]; then
  if [[ " ${places[*]} " == *" memory "* ]]; then
    growth_games+=("$((size_mib * 2))mib")
    bench "${growth_games[-1]}" "$last_setting" memory --mib "$((size_mib * 2))"
  fi
  growth_games+=("$((size_mib * 4))mib")
  bench "${growth_games[-1]}" "$last_setting" disk --mib "$((size_mib * 4))"
fi
end_time=$(date -u +%H:%M)

# Medians per game, place, path and core setting: input MiB, files, floor
# wall/cpu/rss, program wall/cpu/rss, and the synced times.
declare -A input files floor_wall floor_synced program_wall program_synced program_rss
all_games=("${games[@]}" "${growth_games[@]:2}")
for game in "${all_games[@]}"; do
  input[$game]=$(awk '{ printf "%.1f", $1 / 1048576 }' "$data/$game.bytes")
  files[$game]=$(manifest_value "$data/$game.manifest" files_created)
  for place in ${measured_in[$game]}; do
    floor_wall[$game.$place]=$(median "$data/$game.$place.floor" 1)
    floor_synced[$game.$place]=$(median "$data/$game.$place.floor" 4)
    for path in "${paths[@]}"; do
      for setting in "${!core_labels[@]}"; do
        log=$data/$game.$place.$path.$setting
        [ -s "$log" ] || continue
        program_wall[$game.$place.$path.$setting]=$(median "$log" 1)
        program_synced[$game.$place.$path.$setting]=$(median "$log" 4)
        program_rss[$game.$place.$path.$setting]=$(($(median "$log" 3) / 1024))
      done
    done
  done
done

echo
echo "Benchmark of $(date -u +%Y-%m-%d), $start_time to $end_time UTC, $all_cores cores, $cache;" \
  "medians of $runs runs; load average before: $load_before"
echo "Places: disk = $(df --output=fstype "$data" | tail -n 1) under $data;" \
  "memory = $(stat -f -c %T "$(dirname "$tmpfs")") under $tmpfs"
printf "%-10s %-6s %-6s %5s %9s %8s %7s | %23s | %31s | %5s\n" game place path cores "input MiB" \
  records files "floor wall / CPU / RSS" "extractor wall / CPU / RSS, MiB/s" ratio
for game in "${all_games[@]}"; do
  manifest=$data/$game.manifest
  for place in ${measured_in[$game]}; do
    floor=$data/$game.$place.floor
    for path in "${paths[@]}"; do
      for setting in "${!core_labels[@]}"; do
        log=$data/$game.$place.$path.$setting
        [ -s "$log" ] || continue
        wall=${program_wall[$game.$place.$path.$setting]}
        printf "%-10s %-6s %-6s %5s %9s %8s %7s | %6.2f s %6.2f s %4d MiB | %6.2f s %6.2f s %4d MiB %6.0f | %5.2f\n" \
          "$game" "$place" "$path" "${core_labels[$setting]}" "${input[$game]}" \
          "$(manifest_value "$manifest" records)" "${files[$game]}" "${floor_wall[$game.$place]}" \
          "$(median "$floor" 2)" "$(($(median "$floor" 3) / 1024))" \
          "$wall" "$(median "$log" 2)" "${program_rss[$game.$place.$path.$setting]}" \
          "$(awk -v i="${input[$game]}" -v w="$wall" 'BEGIN { print i / w }')" \
          "$(awk -v p="$wall" -v f="${floor_wall[$game.$place]}" 'BEGIN { print p / f }')"
      done
    done
  done
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# by_setting ARRAY GAME.PLACE.PATH: the values at each core setting, joined
# by " / " ("-" where there is none).
by_setting() {
  local -n values=$1
  local out="" setting
  for setting in "${!core_labels[@]}"; do
    [ -n "$out" ] && out+=" / "
    if [ -n "${values[$2.$setting]:-}" ]; then
      out+=${values[$2.$setting]}
    else
      out+="-"
    fi
  done
  echo "$out"
}
declare -A ratio
for key in "${!program_wall[@]}"; do
  game_place=${key%.*}
  game_place=${game_place%.*}
  ratio[$key]=$(awk -v p="${program_wall[$key]}" -v f="${floor_wall[$game_place]}" \
    'BEGIN { printf "%.2f", p / f }')
done
echo
echo "Per game, at 1, 2 and $all_cores cores: extractor / floor, peak memory of the extractor" \
  "(targets of the direct path: 1.05, 0.7 and 0.3 at most; 128 MiB):"
printf "  %-10s %-6s %-6s %-22s %-22s\n" game place path "ratio" "peak RSS, MiB"
for game in "${all_games[@]}"; do
  for place in ${measured_in[$game]}; do
    for path in "${paths[@]}"; do
      printf "  %-10s %-6s %-6s %-22s %-22s\n" "$game" "$place" "$path" \
        "$(by_setting ratio "$game.$place.$path")" "$(by_setting program_rss "$game.$place.$path")"
    done
  done
done

echo
echo "Seconds by stage, one more run of each setting:"
for game in "${all_games[@]}"; do
  for place in ${measured_in[$game]}; do
    for path in "${paths[@]}"; do
      for setting in "${!core_labels[@]}"; do
        [ -f "$data/$game.$place.stages.$path.$setting" ] || continue
        printf "  %-10s %-6s %-6s %2s cores: %s\n" "$game" "$place" "$path" \
          "${core_labels[$setting]}" "$(cat "$data/$game.$place.stages.$path.$setting")"
      done
    done
  done
done

echo
echo "Floor work of the last run (copy, inflation with zlib, creating the files with the extracted bytes):"
for game in "${all_games[@]}"; do
  for place in ${measured_in[$game]}; do
    echo "  $game, $place: $(cat "$data/$game.$place.floor.out")"
  done
done

echo
echo "Growth series, on all $all_cores cores: seconds per GiB of input, peak memory; synced:" \
  "seconds per GiB until the tree is on disk (the run and a sync after it)"
printf "  %-10s %-6s %-6s %9s %14s %18s %6s %9s %12s %13s %17s\n" game place path "input GiB" \
  "floor s/GiB" "extractor s/GiB" ratio "peak RSS" "largest PK" "floor synced" "extractor synced"
for place in "${places[@]}"; do
  for path in "${paths[@]}"; do
    for game in "${growth_games[@]}"; do
      [ -n "${program_wall[$game.$place.$path.$last_setting]:-}" ] || continue
      awk -v game="$game" -v place="$place" -v path="$path" -v i="${input[$game]}" \
        -v f="${floor_wall[$game.$place]}" -v p="${program_wall[$game.$place.$path.$last_setting]}" \
        -v rss="${program_rss[$game.$place.$path.$last_setting]}" \
        -v fs="${floor_synced[$game.$place]}" -v ps="${program_synced[$game.$place.$path.$last_setting]}" \
        -v largest="$(manifest_value "$data/$game.manifest" largest_entry)" 'BEGIN {
          gib = i / 1024
          printf "  %-10s %-6s %-6s %9.2f %14.2f %18.2f %6.2f %5d MiB %8d MiB %13.2f %17.2f\n", game,
            place, path, gib, f / gib, p / gib, p / f, rss, largest / 1048576, fs / gib, ps / gib }'
    done
  done
done

# growth FROM TO PLACE PATH WHAT FROM_AMOUNT TO_AMOUNT: how wall time grows
# from one game to another.
growth() {
  local from=$1 to=$2 place=$3 path=$4
  awk -v what="$5" -v fi="$6" -v ti="$7" -v ff="${floor_wall[$from.$place]}" \
    -v tf="${floor_wall[$to.$place]}" -v fp="${program_wall[$from.$place.$path.$last_setting]}" \
    -v tp="${program_wall[$to.$place.$path.$last_setting]}" -v from="$from" -v to="$to" \
    -v place="$place" -v path="$path" 'BEGIN {
      printf "  %s, %s, %s to %s: %s x%.2f, floor time x%.2f, extractor time x%.2f\n",
        place, path, from, to, what, ti / fi, tf / ff, tp / fp }'
}
echo
echo "Growth, on all cores (each game to the next one measured in the place):"
for place in "${places[@]}"; do
  for path in "${paths[@]}"; do
    from=""
    for game in "${growth_games[@]}"; do
      [ -n "${program_wall[$game.$place.$path.$last_setting]:-}" ] || continue
      if [ -n "$from" ]; then
        growth "$from" "$game" "$place" "$path" input "${input[$from]}" "${input[$game]}"
      fi
      from=$game
    done
    if [ -n "${program_wall[small100k.$place.$path.$last_setting]:-}" ]; then
      growth small25k small100k "$place" "$path" files "${files[small25k]}" "${files[small100k]}"
    fi
  done
done

# The highest peak memory of the direct path over every game, place and
# core setting, against its target: 128 MiB whatever the entries' sizes.
highest=0
for key in "${!program_rss[@]}"; do
  [[ $key == *.direct.* ]] || continue
  if [ "${program_rss[$key]}" -gt "$highest" ]; then highest=${program_rss[$key]}; fi
done
echo
echo "Highest peak memory of the direct path, over every game, place and core count:" \
  "$highest MiB (target: at most 128 MiB: $([ "$highest" -le 128 ] && echo met || echo MISSED))"
# What the direct and the staged path write, on a game of a quarter of SIZE_MIB.
if [ "${BENCH_WRITES:-1}" != 0 ]; then
  BENCH_BUILD="$build" BENCH_DIR="$data/writes" "$repo/scripts/bench_writes.sh" "$((size_mib / 4))"
fi
if [ "${BENCH_REPACK:-1}" != 0 ]; then
  echo
  echo "== repack"
  BENCH_DIR="$build/repack-data" "$repo/scripts/bench_repack.sh" "$size_mib"
fi
