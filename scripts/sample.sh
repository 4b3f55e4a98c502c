#!/usr/bin/env bash
# Builds the program, writes a sample game folder with the fixture writer,
# runs the program in it and shows what it printed and wrote:
# scripts/sample.sh [FOLDER] (default: sample-game in the repository).
set -euo pipefail
source "$(dirname "$0")/common.sh"

game=${1:-$repo/sample-game}

# Lists every file under the game folder: size in bytes, path.
show_tree() {
  (cd "$game" && find . -type f -printf '%10s  %P\n' | LC_ALL=C sort -k2)
}

if [ ! -f "$repo/tests/fixtures/make_game.cpp" ]; then
  echo "The sample game writer (tests/fixtures/make_game.cpp) is not there yet." >&2
  exit 1
fi
# Never empty a folder that is not a sample game of an earlier run.
if [ -d "$game" ] && [ -n "$(ls -A "$game")" ] && [ ! -f "$game/LINKDATA.IDX" ]; then
  echo "$game holds other files; give a new folder." >&2
  exit 1
fi

"$repo/scripts/setup.sh"
build_native extractor make_game

rm -rf "$game"
mkdir -p "$game"
"$native_build/tests/make_game" "$game"
cp "$native_build/extractor" "$game/"

echo "== The game folder before the run"
show_tree
echo
echo "== ./extractor"
(cd "$game" && ./extractor)
echo
echo "== The game folder after the run"
show_tree
