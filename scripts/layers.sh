#!/usr/bin/env bash
# Checks the layers of src/: each folder includes only itself and the
# folders the table below lets it, by paths from src/ of headers that are
# there; the code that touches neither the disk nor the console (io, unpack,
# classify, derivation) includes no header that does, and neither it nor the disk's
# code writes to the console; nothing outside the platform layer includes
# an operating-system header; and neither the headers nor the folders
# include each other in a circle.
# Prints the graph of the folders; exits non-zero on a breach.
set -euo pipefail
cd "$(dirname "$0")/../src"

# What each folder may include besides itself: folders, or single headers.
declare -A allowed=(
  [platform]=""
  [io]="platform/separator.h"
  [unpack]="io"
  [classify]="io unpack"
  [derivation]="io unpack classify"
  [parallel]="platform"
  [disk]="io platform"
  [console]="io"
  [pipeline]="io unpack classify derivation parallel disk console platform"
  [repack]="io unpack classify derivation parallel disk console platform"
)
# The folders whose code touches neither the disk nor the console, and the
# folders whose code writes nothing to the console.
pure="io unpack classify derivation"
quiet="$pure disk"
# The headers of the standard library that open files, or write to the console.
disk_headers='fstream|filesystem|cstdio|stdio\.h'
console_headers='iostream|cstdio|stdio\.h'
# The one header outside the standard library and src/ that src/ uses.
library='zlib.h'

status=0
breach() {
  echo "$1" >&2
  status=1
}

for folder in *; do
  [ -d "$folder" ] || continue
  [ -v "allowed[$folder]" ] || breach "src/$folder has no place in the layers of scripts/layers.sh"
done

# Is the folder $1 one of the list $2?
is_one_of() { [[ " $2 " == *" $1 "* ]]; }

# May the folder $1 include the header $2 (a path from src/)?
may_include() {
  local folder=$1 header=$2 entry
  [ "${header%%/*}" = "$folder" ] && return 0
  for entry in ${allowed[$folder]-}; do
    [ "$header" = "$entry" ] || [ "${header%%/*}" = "$entry" ] && return 0
  done
  return 1
}

while IFS= read -r line; do
  file=${line%%:*}
  file=${file#./}
  folder=${file%%/*}
  text=${line#*:*:}
  if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
    header=${BASH_REMATCH[1]}
    if ! [[ $header =~ ^[a-z_]+/[a-z_0-9]+\.h$ ]] || [ ! -f "$header" ]; then
      breach "$line: not a header of src/ named from src/"
    elif ! may_include "$folder" "$header"; then
      breach "$line: src/$folder may not include ${header%%/*}"
    fi
  elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
    header=${BASH_REMATCH[1]}
    if [ "$folder" != platform ] && [[ $header == *.h ]] && [ "$header" != "$library" ]; then
      breach "$line: an operating-system header outside src/platform"
    elif is_one_of "$folder" "$pure" && [[ $header =~ ^($disk_headers)$ ]]; then
      breach "$line: src/$folder does not touch the disk"
    elif is_one_of "$folder" "$quiet" && [[ $header =~ ^($console_headers)$ ]]; then
      breach "$line: src/$folder does not write to the console"
    fi
  else
    breach "$line: an include that names no header"
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.cpp' .)

for folder in $quiet; do
  if grep -rnE 'std::(cout|cerr|clog)|printf' "$folder"; then
    breach "src/$folder writes to the console"
  fi
done

# Every include of a project header, as "including-file header" pairs.
edges=$(grep -rE '^#include "[a-z_]+/[a-z_0-9]+\.h"' --include='*.h' --include='*.cpp' . |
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
for folder in io unpack classify derivation parallel disk console pipeline platform repack; do
  echo "  $folder -> $(echo "$edges" | awk -v f="$folder" '{ split($1, a, "/"); split($2, b, "/");
    if (a[1] == f && b[1] != f) print b[1] }' | sort -u | tr '\n' ' ')"
done
exit "$status"
