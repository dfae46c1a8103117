#!/usr/bin/env bash
# The benchmark, run by hand (never by the tests or CI). Builds Release,
# makes the job inputs with the project's own generator, and times vandic on
# each job with hyperfine next to the bare file I/O of the job and, where
# installed, ImageMagick, GraphicsMagick and a netpbm pipeline doing the same
# job. See bench/README.md.
#
#   bench/run.sh [time|callgrind] [job ...]     (default: time, all jobs)
#
# Environment: BUILD (build directory, default build-bench), RUNS (hyperfine
# runs of vandic and the bare I/O, default 10, in ROUNDS rounds, default 5,
# of the two in turn), PEER_RUNS (of each peer,
# default 3: the slowest take tens of seconds on J4), PEERS (which peers,
# default "ImageMagick GraphicsMagick netpbm"; empty for none), MEMORY_RUNS
# (runs of vandic whose least peak memory is given, default 11), VANDIC (time
# another vandic binary, e.g. an older build, in place of the one built here).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-time}
[ $# -gt 0 ] && shift
case $mode in time | callgrind) ;; *) echo "usage: bench/run.sh [time|callgrind] [job ...]" >&2; exit 2 ;; esac
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(J1 J2 J3 J4 J5)
build=${BUILD:-build-bench}
runs=${RUNS:-10}
rounds=${ROUNDS:-5}
peer_runs=${PEER_RUNS:-3}
read -r -a peers <<<"${PEERS-ImageMagick GraphicsMagick netpbm}"

# Tools: hyperfine and GNU time (Debian packages of those names), valgrind
# for the instruction counts.
need=()
if [ "$mode" = time ]; then
  command -v hyperfine >/dev/null || need+=(hyperfine)
  [ -x /usr/bin/time ] || need+=(time)
else
  command -v valgrind >/dev/null || need+=(valgrind)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
  else
    echo "missing: ${need[*]} (install them, or run as root)" >&2
    exit 1
  fi
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANDIC_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vandic mksample bareio >/dev/null
vandic=${VANDIC:-$PWD/$build/vandic}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/$build/mksample" -w 320 -h 200 -b 8 j1.bmp
"$OLDPWD/$build/mksample" -w 1024 -h 1024 -b 24 j2.bmp
"$OLDPWD/$build/mksample" -w 1024 -h 768 -b 24 j3.bmp
"$OLDPWD/$build/mksample" -w 320 -h 200 -b 4 j5.bmp
bareio=$OLDPWD/$build/bareio
# ImageMagick's Debian policy refuses pictures taller than 16384 lines (J4);
# a policy of the bench's own lifts that. Every peer runs on one thread, as
# vandic does.
mkdir policy
cat >policy/policy.xml <<'EOF'
<policymap>
  <policy domain="resource" name="width" value="128KP"/>
  <policy domain="resource" name="height" value="128KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="disk" value="8GiB"/>
</policymap>
EOF
export MAGICK_CONFIGURE_PATH=$PWD/policy MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
# The 16 output colours, as the peers' palette.
printf 'P3\n16 1\n255\n%s\n' "0 0 0 128 0 0 0 128 0 128 128 0 0 0 128 128 0 128 0 128 128 128 128 128
32 32 32 255 0 0 0 255 0 255 255 0 0 0 255 255 0 255 0 255 255 255 255 255" >palette.ppm

# Per job: input, vandic options, output size, crop as lines from the bottom
# (cropbot croptop) and as the peers' top-down rectangle (WxH+X+Y), or "-".
declare -A IN OPTS W H ROWS RECT
IN[J1]=j1.bmp OPTS[J1]="" W[J1]=640 H[J1]=480 ROWS[J1]="" RECT[J1]=-
IN[J2]=j2.bmp OPTS[J2]="-w 1024 -h 1024" W[J2]=1024 H[J2]=1024 ROWS[J2]="" RECT[J2]=-
IN[J3]=j3.bmp OPTS[J3]="-l 100 -r 899 -b 50 -t 649 -w 1024 -h 768" W[J3]=1024 H[J3]=768
ROWS[J3]="50 649" RECT[J3]=800x600+100+118 # lines 50..649 of 768, counted from the bottom
IN[J4]=j2.bmp OPTS[J4]="-w 1024 -h 60000" W[J4]=1024 H[J4]=60000 ROWS[J4]="" RECT[J4]=-
IN[J5]=j5.bmp OPTS[J5]="" W[J5]=640 H[J5]=480 ROWS[J5]="" RECT[J5]=-

# The peers' commands for a job; empty where the tool is not installed.
peer_cmd() {
  local peer=$1 j=$2 crop="" cut=""
  if [ "${RECT[$j]}" != - ]; then
    crop="-crop ${RECT[$j]} +repage"
    local g=${RECT[$j]} w h x y
    w=${g%%x*} g=${g#*x} h=${g%%+*} g=${g#*+} x=${g%%+*} y=${g#*+}
    cut="| pamcut -left $x -top $y -width $w -height $h"
  fi
  local size="${W[$j]}x${H[$j]}!"
  case $peer in
    ImageMagick) [ -x /usr/bin/convert ] &&
      echo "/usr/bin/convert ${IN[$j]} $crop -sample $size -dither FloydSteinberg -remap palette.ppm BMP2:peer.bmp" ;;
    GraphicsMagick) # gm writes no BMP2 taller than 32767 lines: BMP3 there (J4)
      local fmt=BMP2
      [ "${H[$j]}" -le 32767 ] || fmt=BMP3
      command -v gm >/dev/null &&
      echo "gm convert ${IN[$j]} $crop -sample $size -dither -map palette.ppm $fmt:peer.bmp" ;;
    netpbm) command -v pnmremap >/dev/null &&
      echo "bmptopnm -quiet ${IN[$j]} $cut | pamscale -nomix -xsize ${W[$j]} -ysize ${H[$j]} | pnmremap -quiet -floyd -norandom -mapfile=palette.ppm | ppmtobmp -quiet -os2 -bpp 4 -mapfile=palette.ppm >peer.bmp" ;;
  esac
  return 0
}

# A peer's median wall time in seconds (hyperfine, through the shell for
# its pipes and redirections).
median() {
  hyperfine -w 0 -r "$peer_runs" --export-json t.json "$1" >/dev/null 2>&1
  python3 -c 'import json; print("%.4f" % json.load(open("t.json"))["results"][0]["median"])'
}
# vandic and its bare I/O in turn, ROUNDS times (runs/ROUNDS runs each), so
# that a machine whose speed drifts moves both alike: the median time of
# each and the median of the rounds' ratios.
paired() {
  local a=$1 b=$2 per=$(((runs + rounds - 1) / rounds)) r
  for ((r = 0; r < rounds; r++)); do
    hyperfine -N -w 2 -r "$per" --export-json "t$r.json" "$a" "$b" >/dev/null 2>&1
  done
  python3 - "$rounds" <<'PY'
import json, statistics, sys
rs = [json.load(open("t%d.json" % r))["results"] for r in range(int(sys.argv[1]))]
a = [x[0]["median"] for x in rs]
b = [x[1]["median"] for x in rs]
print("%.4f %.4f %.2f" % (statistics.median(a), statistics.median(b),
                          statistics.median(x / y for x, y in zip(a, b))))
PY
}
# Peak memory in KB of the largest process, and the exit status: the least
# of $2 runs, since the same command's peak varies by up to 256 KB from
# run to run as the kernel maps the shared C library's pages in blocks of a
# size that depends on where they land; the least is the tool's own.
peak() {
  local r
  for ((r = 0; r < $2; r++)); do
    /usr/bin/time -f '%M %x' sh -c "$1 >/dev/null 2>&1" 2>&1 | tail -1
  done | sort -n | awk 'NR == 1 { m = $1 } { x = x > $2 ? x : $2 } END { print m, x }'
}
ratio() { python3 -c "print('%.0fx' % ($1 / $2))"; }

if [ "$mode" = callgrind ]; then
  printf '| job | output pixels | instructions | per output pixel |\n|---|---|---|---|\n'
  for j in "${jobs[@]}"; do
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$vandic" ${OPTS[$j]} "${IN[$j]}" out.bmp \
      >/dev/null 2>cg.log
    ir=$(sed -n 's/^summary: *//p' cg.out)
    px=$((W[$j] * H[$j]))
    printf '| %s | %d | %d | %s |\n' "$j" "$px" "$ir" "$(python3 -c "print('%.1f' % ($ir / $px))")"
  done
  exit 0
fi

printf '| job | vandic | Mpixel/s | peak memory | bare I/O | vandic / bare I/O |'
for p in "${peers[@]}"; do printf ' %s (times vandic) |' "$p"; done
printf '\n|---|---|---|---|---|---|'
for _ in "${peers[@]}"; do printf -- '---|'; done
printf '\n'
for j in "${jobs[@]}"; do
  v="$vandic ${OPTS[$j]} ${IN[$j]} out.bmp"
  read -r mv _ < <(peak "$v" "${MEMORY_RUNS:-11}")
  # shellcheck disable=SC2086
  b="$bareio ${IN[$j]} bare.bmp ${W[$j]} ${H[$j]} ${ROWS[$j]}"
  read -r tv tb rvb < <(paired "$v" "$b")
  mpx=$(python3 -c "print('%.0f' % (${W[$j]} * ${H[$j]} / $tv / 1e6))")
  printf '| %s | %s s | %s | %s KB | %s s | %s |' "$j" "$tv" "$mpx" "$mv" "$tb" "$rvb"
  for p in "${peers[@]}"; do
    c=$(peer_cmd "$p" "$j")
    if [ -z "$c" ]; then printf ' not installed |'; continue; fi
    read -r mp status < <(peak "$c" 1)
    if [ "$status" != 0 ]; then printf ' fails (status %s) |' "$status"; continue; fi
    tp=$(median "$c")
    printf ' %s s, %s KB (%s) |' "$tp" "$mp" "$(ratio "$tp" "$tv")"
  done
  printf '\n'
done
