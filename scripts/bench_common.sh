# Shared by the benchmark scripts: the release build, the page cache, the
# timing of one run and medians. Source it after setting repo, build and
# data.

# Installs what is missing and builds the release targets: bench_build TARGET...
bench_build() {
  "$repo/scripts/setup.sh"
  if [ ! -x /usr/bin/time ]; then
    echo "the benchmark needs /usr/bin/time (Debian package: time)" >&2
    exit 1
  fi
  echo "Building the release in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$build" "$@" >/dev/null
}

if [ -w /proc/sys/vm/drop_caches ]; then
  cache="cold cache: the page cache is dropped before every run"
  drop_cache() { sync; echo 3 >/proc/sys/vm/drop_caches; }
else
  cache="warm cache: the page cache cannot be dropped here"
  drop_cache() { sync; }
fi

# measure LOG COMMAND...: runs the command and appends "wall cpu rss_kib".
measure() {
  local log=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$data/time.txt" "$@"
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$data/time.txt" >>"$log"
}

# median FILE COLUMN
median() {
  sort -g -k"$2,$2" "$1" | awk -v column="$2" '{ v[NR] = $column } END { print v[int((NR + 1) / 2)] }'
}
