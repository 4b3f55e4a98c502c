#!/usr/bin/env bash
# What the direct and the staged path write: bytes written (the kernel's
# count of the process, from /proc/self/io of its parent once it is
# reaped) against the final tree's bytes, and the files created, named
# once written (made without a name), renamed and deleted (strace -c -f),
# on one generated game.
#
#   scripts/bench_writes.sh [SIZE_MIB]      (default 64)
#
# BENCH_BUILD=FOLDER the build folder (default build-bench); BENCH_DIR the
# folder of the game (default BENCH_BUILD/writes, removed at the start).
set -euo pipefail

size_mib=${1:-64}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
data=${BENCH_DIR:-$build/writes}

source "$repo/scripts/bench_common.sh"
bench_build extractor extractor_paths make_bench_game
if ! command -v strace >/dev/null; then
  echo "the write counts need strace (Debian package: strace)" >&2
  exit 1
fi

rm -rf "$data"
mkdir -p "$data/game"
"$build/bench/make_bench_game" "$data/game" "$data/game.manifest" --mib "$size_mib" >/dev/null

# written PROGRAM ARGUMENTS...: the bytes the program wrote, its own run
# reaped by the parent whose count then holds it.
written() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
def wchar():
    return int([l.split()[1] for l in open("/proc/self/io") if l.startswith("wchar")][0])
before = wchar()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(wchar() - before)
PY
}

# calls LOG NAME...: the number of calls of the named system calls in a
# strace -c summary.
calls() {
  local log=$1 total=0 name count
  shift
  for name in "$@"; do
    count=$(awk -v name="$name" '$NF == name { print $4 }' "$log" | head -n 1)
    total=$((total + ${count:-0}))
  done
  echo "$total"
}

# One run of each path on a fresh copy: bytes, then the traced counts.
for path in direct staged; do
  arguments=()
  program=extractor
  if [ "$path" = staged ]; then
    program=extractor_paths
    arguments=(staged)
  fi
  rm -rf "$data/fresh"
  cp -r "$data/game" "$data/fresh"
  cp "$build/$program" "$build/tests/$program" "$data/fresh/" 2>/dev/null || true
  bytes=$(written "$data/fresh/$program" "${arguments[@]}")
  tree=$(find "$data/fresh/LINKDATA" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  files=$(find "$data/fresh/LINKDATA" -type f | wc -l)
  folders=$(find "$data/fresh/LINKDATA" -type d | wc -l)
  rm -rf "$data/fresh"
  cp -r "$data/game" "$data/fresh"
  cp "$build/$program" "$build/tests/$program" "$data/fresh/" 2>/dev/null || true
  strace -c -f -o "$data/$path.strace" "$data/fresh/$program" "${arguments[@]}" >/dev/null
  rm -rf "$data/fresh"
  echo "$path: wrote $bytes bytes for a tree of $tree bytes ($(awk -v a="$bytes" -v b="$tree" \
    'BEGIN { printf "%.3f", a / b }') x), $files files, $folders folders;" \
    "created $(calls "$data/$path.strace" openat creat) opened or created," \
    "$(calls "$data/$path.strace" link linkat) named after their bytes," \
    "$(calls "$data/$path.strace" mkdir mkdirat) folders made," \
    "$(calls "$data/$path.strace" rename renameat renameat2) renamed," \
    "$(calls "$data/$path.strace" unlink unlinkat rmdir) deleted"
done
