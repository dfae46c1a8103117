# What the benchmark scripts share, sourced by bench/run.sh, bench/batch.sh
# and bench/pictures.sh: the source tree (src, and the current directory),
# the Release build in BUILD (default build-bench), a working directory of
# their own, the load average, the peak memory of a command and the peers'
# palette.
# shellcheck shell=bash
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$src" || exit
build=${BUILD:-build-bench}

# bench_build [cmake option ...] -- target ...: configures BUILD for
# Release without the tests, with the options given, and builds the
# targets; bin is then the build directory's path, and vandic the tool
# timed (VANDIC, another vandic binary such as an older build, or the one
# built here). Release compiles the same code as the default build (the
# presets' RelWithDebInfo, at -O3 too, with debug information besides).
bench_build() {
  local options=()
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANDIC_TESTS=OFF "${options[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
  bin=$(cd "$build" && pwd)
  # shellcheck disable=SC2034  # the scripts' own
  vandic=${VANDIC:-$bin/vandic}
  # Which build is timed, on standard error, so that the table stays one.
  if [ -n "${VANDIC:-}" ]; then
    echo "timing $vandic (VANDIC), the yardsticks of the Release build in $bin" >&2
  else
    echo "timing $vandic: the Release build in $bin, the code of the default build" \
      "(RelWithDebInfo, at -O3 as well)" >&2
  fi
}

# Enters a fresh working directory, removed when the script ends.
bench_workdir() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit
}

# The load average over the last minute.
load() { cut -d' ' -f1 /proc/loadavg; }

# peak COMMAND RUNS: the peak memory in KB of the largest process COMMAND
# starts, and its exit status: the least peak of RUNS runs, since the same
# command's peak varies by up to 256 KB from run to run as the kernel maps
# the shared C library's pages in blocks of a size that depends on where
# they land (the least is the command's own), and the largest status.
peak() {
  local r
  for ((r = 0; r < $2; r++)); do
    /usr/bin/time -f '%M %x' sh -c "$1 >/dev/null 2>&1" 2>&1 | tail -1
  done | sort -n | awk 'NR == 1 { m = $1 } { x = x > $2 ? x : $2 } END { print m, x }'
}

# The 16 output colours as the peers' palette, in palette.ppm.
write_palette() {
  printf 'P3\n16 1\n255\n%s\n' "0 0 0 128 0 0 0 128 0 128 128 0 0 0 128 128 0 128 0 128 128 128 128 128
32 32 32 255 0 0 0 255 0 255 255 0 0 0 255 255 0 255 0 255 255 255 255 255" >palette.ppm
}
