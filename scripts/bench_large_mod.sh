#!/usr/bin/env bash
# Benchmark of repack with one very large new file.
#
#   scripts/bench_large_mod.sh [SIZE_MIB]      (default 2048)
#
# Builds a release, generates a game of 64 MiB with bench/make_bench_game
# and extracts it, then grows two of its textures to SIZE_MIB: one of a ZRC
# record and one of a stored record, each its own bytes followed by one
# repeated line of text, and the one of the ZRC record once more with
# random bytes, which do not compress. Each grown file is put in as a mod
# folder of that one file (`--apply MOD --dry-run`, `--output`, and for the
# repeated text `--in-place`, put back with --restore); the repeated text
# also as the edited file of the tree (`--dry-run`, `--output`, `--export`).
# Every --output run's pair must extract to the grown file. Prints the wall
# time, CPU time and peak memory of each run and checks the target: no run
# above 256 MiB of peak memory. The page cache is dropped before every run
# where that is allowed (root on Linux). Everything goes under BENCH_DIR
# (default build-bench/large-mod-data), removed at the start; it needs
# about 6 times SIZE_MIB free.
set -euo pipefail

size_mib=${1:-2048}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
data=${BENCH_DIR:-$build/large-mod-data}
limit_mib=256

source "$repo/scripts/bench_common.sh"
bench_build extractor repack make_bench_game

rm -rf "$data"
mkdir -p "$data/game"
echo "Generating a game of 64 MiB"
"$build/bench/make_bench_game" "$data/game" "$data/manifest" --mib 64
cp "$build/extractor" "$data/game/"
(cd "$data" && game/extractor >/dev/null)
tree=$data/game/LINKDATA

# record_form FILE: "stored" or "ZRC", from the record that gives the file
# of the tree at textures/NNNN.g1t.
record_form() {
  local number
  number=$((10#$(basename "$1" .g1t)))
  local word
  word=$(od -An -tu1 -j $((number * 32 + 31)) -N1 "$data/game/LINKDATA.IDX" | tr -d ' ')
  if [ "$word" = 0 ]; then echo stored; else echo ZRC; fi
}

# The first texture of each record form.
zrc= stored=
for file in $(find "$tree/textures" -maxdepth 1 -name '*.g1t' | sort); do
  form=$(record_form "$file")
  if [ "$form" = ZRC ] && [ -z "$zrc" ]; then zrc=${file#"$tree/"}; fi
  if [ "$form" = stored ] && [ -z "$stored" ]; then stored=${file#"$tree/"}; fi
done
echo "The textures grown to $size_mib MiB: $zrc (ZRC record), $stored (stored record)"

# grow FILE FILLER TARGET: writes TARGET, FILE's bytes followed by those of
# the command FILLER, up to SIZE_MIB (the filler ends on the broken pipe).
grow() {
  local size
  size=$(stat -c %s "$1")
  { cat "$1"; { $2 || true; } | head -c $((size_mib * 1048576 - size)); } >"$3"
}
text() { yes "a texture grown by hand, line after line, to test large files"; }
random() { cat /dev/urandom; }

# The mod folders, by name: mod-text-ZRC, mod-text-stored, mod-random-ZRC.
for path in "$zrc" "$stored"; do
  cp "$data/game/LINKDATA/$path" "$data/$(basename "$path").original"
done
make_mod() {
  local filler=$1 path=$2 mod=$data/mod-$1-$(record_form "$tree/$2")
  mkdir -p "$mod/$(dirname "LINKDATA/$path")"
  grow "$tree/$path" "$filler" "$mod/LINKDATA/$path"
}
make_mod text "$zrc"
make_mod text "$stored"
make_mod random "$zrc"

# check_output FOLDER PATH MOD: the pair in FOLDER extracts to PATH of MOD.
check_output() {
  rm -rf "$data/check"
  mkdir -p "$data/check"
  cp "$1"/LINKDATA.IDX "$1"/LINKDATA.BIN "$build/extractor" "$data/check/"
  (cd "$data" && check/extractor >/dev/null)
  cmp "$data/check/LINKDATA/$2" "$3/LINKDATA/$2"
  rm -rf "$data/check"
}

: >"$data/results"
# run NAME EXPECTED COMMAND...: times the command, checks that its output
# holds EXPECTED and records "NAME wall cpu rss_kib" (NAME of four words).
run() {
  local name=$1 expected=$2
  shift 2
  echo "  $name"
  drop_cache
  : >"$data/one"
  measure "$data/one" "$@" >"$data/out" 2>&1 || { cat "$data/out"; exit 1; }
  grep -q "$expected" "$data/out" || { cat "$data/out"; exit 1; }
  echo "$name $(cat "$data/one")" >>"$data/results"
}

repack=$build/repack
game=$data/game
# apply_runs FILLER PATH [in-place]: the runs of the mod of PATH grown by FILLER.
apply_runs() {
  local form mod
  form=$(record_form "$tree/$2")
  mod=$data/mod-$1-$form
  run "apply $1 $form --dry-run" "1 changed" "$repack" --game "$game" --apply "$mod" --dry-run
  run "apply $1 $form --output" "1 changed" "$repack" --game "$game" --apply "$mod" \
    --output "$data/out-apply"
  check_output "$data/out-apply" "$2" "$mod"
  rm -rf "$data/out-apply"
  if [ $# -gt 2 ]; then
    run "apply $1 $form --in-place" "1 changed" "$repack" --game "$game" --apply "$mod" \
      --in-place
    "$repack" --game "$game" --restore >/dev/null
    rm -rf "$game/repack-edits"
  fi
}
# tree_runs PATH: the runs of the tree with PATH grown by the repeated text.
tree_runs() {
  local form mod
  form=$(record_form "$tree/$1")
  mod=$data/mod-text-$form
  cp "$mod/LINKDATA/$1" "$tree/$1"
  run "tree text $form --dry-run" "1 changed" "$repack" --game "$game" --dry-run
  run "tree text $form --output" "1 changed" "$repack" --game "$game" --output "$data/out-tree"
  check_output "$data/out-tree" "$1" "$mod"
  rm -rf "$data/out-tree"
  run "tree text $form --export" "Exported 1 files" "$repack" --game "$game" --export \
    "$data/export"
  cmp "$data/export/LINKDATA/$1" "$mod/LINKDATA/$1"
  rm -rf "$data/export"
  cp "$data/$(basename "$1").original" "$tree/$1"
}
for path in "$zrc" "$stored"; do
  apply_runs text "$path" in-place
  tree_runs "$path"
done
apply_runs random "$zrc"

echo
echo "repack with a file of $size_mib MiB, $(date -u +%Y-%m-%d), $(nproc) cores, $cache"
printf "%-32s %8s %8s %9s\n" run wall CPU "peak RSS"
while read -r source filler form mode wall cpu rss; do
  printf "%-32s %6.2f s %6.2f s %5d MiB\n" "$source $filler $form $mode" "$wall" "$cpu" \
    $((rss / 1024))
done <"$data/results"
highest=$(($(sort -n -k7,7 "$data/results" | tail -n 1 | awk '{ print $7 }') / 1024))
verdict=$([ "$highest" -le "$limit_mib" ] && echo met || echo MISSED)
echo "highest peak RSS: $highest MiB (target: at most $limit_mib MiB: $verdict)"
[ "$verdict" = met ]
