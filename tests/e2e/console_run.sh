#!/bin/sh
# Runs a Windows program under Wine in a console (a pseudo-terminal, which
# Wine's console shows in UTF-8) and redirected to a file, each from its own
# folder named ゲーム: the console shows exactly the lines, of standard output
# and standard error, that the file gets, so the console got every name whole.
# usage: console_run.sh WINE GAME PROGRAM EXPECTED [ARGUMENT...]
#   GAME      the sample game writer, whose fresh game fills each folder, or
#             "empty" for a folder that holds the program alone
#   EXPECTED  a line (grep pattern) that the run prints
set -eu
wine=$1 make_game=$2 program=$3 expected=$4
shift 4
if ! command -v script >/dev/null; then
  echo "script (util-linux) is missing: no console to run in"
  exit 77
fi
export LC_ALL=C.UTF-8  # Wine takes the names on its command line as UTF-8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
exe=$(basename "$program")
for run in redirected console; do
  mkdir -p "$scratch/$run/game"
  [ "$make_game" = empty ] || "$wine" "$make_game" "Z:$scratch/$run/game" </dev/null
  mv "$scratch/$run/game" "$scratch/$run/ゲーム"
  cp "$program" "$scratch/$run/ゲーム/"
done

"$wine" "Z:$scratch/redirected/ゲーム/$exe" "$@" </dev/null 2>&1 | tr -d '\r' >"$scratch/redirected.txt"
# A console wide enough for every line; the terminal's control sequences
# (cursor, title) and carriage returns taken out. The arguments are options,
# which need no quotes of their own.
script -qec "stty cols 2000; '$wine' 'Z:$scratch/console/ゲーム/$exe' $*" /dev/null </dev/null |
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b\][^\x07]*\x07//g' -e 's/\r//g' \
    -e 's/\\console\\/\\redirected\\/g' >"$scratch/console.txt"

grep -q '\\ゲーム\\' "$scratch/redirected.txt"
grep -q "$expected" "$scratch/redirected.txt"
diff "$scratch/redirected.txt" "$scratch/console.txt"
