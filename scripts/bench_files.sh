#!/usr/bin/env bash
# Peak memory by the number of files: games of many small entries, one
# file a record, of COUNT records each, extracted on all cores on a fresh
# copy by the program (the direct path while its derivation holds no more
# than its budget, else the staged path), the staged path alone and the
# direct path without a budget. Prints, per game and path,
# the wall time and the peak memory, the bytes of peak memory per file
# over the smallest game's, and where 128 MiB would be passed at that
# rate.
#
#   scripts/bench_files.sh [--nested] [COUNT...]   (default 100000 250000 500000 1000000)
#
# With --nested the games hold COUNT records of small containers, about
# 13 files and folders a record, in place of one file a record.
#
# BENCH_BUILD=FOLDER the build folder (default build-bench); BENCH_DIR the
# folder of the games (default /dev/shm/extractor-files, a tmpfs, removed
# at the start and at the end; the largest game and its tree take about
# 2 GB there).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
data=${BENCH_DIR:-/dev/shm/extractor-files}
shape=--small
if [ "${1:-}" = --nested ]; then
  shape=--nested
  shift
fi
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then counts=(100000 250000 500000 1000000); fi

source "$repo/scripts/bench_common.sh"
bench_build extractor extractor_paths make_bench_game

rm -rf "$data"
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT

echo "Peak memory by the number of records ($shape), all cores, in $data"
printf "%-10s %-7s %8s %10s %16s %18s\n" records path "wall s" "peak MiB" "B/record added" "128 MiB passed at"
for count in "${counts[@]}"; do
  rm -rf "$data/game" "$data/run"
  mkdir -p "$data/game"
  "$build/bench/make_bench_game" "$data/game" "$data/manifest" "$shape" "$count" >/dev/null
  for path in program staged direct; do
    rm -rf "$data/run"
    cp -r "$data/game" "$data/run"
    cp "$build/extractor" "$build/tests/extractor_paths" "$data/run/"
    case "$path" in
      program) command=("$data/run/extractor") ;;
      staged) command=("$data/run/extractor_paths" staged) ;;
      direct) command=("$data/run/extractor_paths" direct-only hold-at-most 1000000000000000) ;;
    esac
    : >"$data/$path.log"
    (cd "$data/run" && measure "$data/$path.log" "${command[@]}" >/dev/null)
    read -r wall _ rss <"$data/$path.log"
    python3 - "$count" "$path" "$wall" "$rss" "$data/first_$path" <<'PY'
import os, sys
count, path, wall, rss, first = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
added, passed = "", ""
if os.path.exists(first):
    count0, rss0 = map(int, open(first).read().split())
    per = (rss - rss0) * 1024 / (count - count0) if count != count0 else 0
    if per > 0:
        added = "%.0f" % per
        passed = "%.0f records" % (count0 + (128 * 1024 - rss0) * 1024 / per)
else:
    open(first, "w").write("%d %d" % (count, rss))
print("%-10d %-7s %8s %10.1f %14s %18s" % (count, path, wall, rss / 1024, added, passed))
PY
  done
done
