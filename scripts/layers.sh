#!/usr/bin/env bash
# Checks the layers of src/: the format code (src/unpack, src/classify) and
# the derivation built on it (src/derivation) include nothing of the
# pipeline, the platform layer or repack and write nothing to the console,
# and neither the headers nor the folders include each other in a circle.
# Prints the graph of the folders; exits non-zero on a breach.
set -euo pipefail
cd "$(dirname "$0")/../src"

status=0
for folder in unpack classify derivation; do
  if grep -rnE '#include "(pipeline|platform|repack)/' "$folder"; then
    echo "$folder includes code that touches the disk or the console" >&2
    status=1
  fi
  if grep -rnE 'std::(cout|cerr|clog)|<iostream>|printf' "$folder"; then
    echo "$folder writes to the console" >&2
    status=1
  fi
done

# Every include of a project header, as "including-file header" pairs.
edges=$(grep -rE '^#include "[a-z]+/[a-z_0-9]+\.h"' --include='*.h' --include='*.cpp' . |
  sed -E 's|^\./([^:]+):#include "([^"]+)".*|\1 \2|')
# tsort reports a loop among the headers, and among the folders.
check_loops() {
  if ! tsort >/dev/null 2>/tmp/layers.$$; then
    cat /tmp/layers.$$ >&2
    echo "$1 include each other in a circle" >&2
    status=1
  fi
  rm -f /tmp/layers.$$
}
check_loops "headers" < <(echo "$edges" | awk '$1 ~ /\.h$/')
check_loops "folders" < <(echo "$edges" |
  awk '{ split($1, a, "/"); split($2, b, "/"); if (a[1] != b[1]) print a[1], b[1] }' | sort -u)

echo "Folders and the folders they include:"
for folder in io unpack classify derivation pipeline platform repack; do
  echo "  $folder -> $(echo "$edges" | awk -v f="$folder" '{ split($1, a, "/"); split($2, b, "/");
    if (a[1] == f && b[1] != f) print b[1] }' | sort -u | tr '\n' ' ')"
done
exit "$status"
