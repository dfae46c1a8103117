#!/usr/bin/env bash
# The picture rows of the benchmark, run by hand (never by the tests or
# CI). Builds Release with every library, makes a 4000 by 3000 JPEG photo
# (baseline, and a progressive copy) and a 1024 by 1024 PNG with
# ImageMagick (a seeded plasma with noise, so that they compress as photos
# do), and from the PNG a GIF (256 colours), a lossy WebP (quality 80) and
# a raw PPM, and times, paired in the same rounds, for each job:
#   vandic      the tool on the picture itself;
#   decode      the library's bare decode of it (bench/decode.cpp);
#   pipeline    ImageMagick resizing to a bitmap, piped into vandic, as a
#               user had to before the tool read these kinds;
#   ImageMagick the whole job with the 16 colours, as the peers of
#               bench/run.sh do it.
# Printed: the median time of each over all rounds, the median of the
# rounds' ratios to vandic's time, the peak memory of each (the least of
# MEMORY_RUNS runs) and the load average before and after. See
# bench/README.md.
#
#   bench/pictures.sh [job ...]     (P1 to P6, A1; default all)
#
# A1 is P1 under --resample=area; its row ends with a line of its time
# against P1's, paired in the same rounds.
#
# Environment: BUILD (build directory, default build-bench), RUNS (runs of
# each command, default 10, in ROUNDS rounds, default 5), MEMORY_RUNS
# (default 5), VANDIC (time another vandic binary).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(P1 P2 P3 P4 P5 P6 A1)
runs=${RUNS:-10}
rounds=${ROUNDS:-5}
memory_runs=${MEMORY_RUNS:-5}
for tool in hyperfine /usr/bin/time /usr/bin/convert; do
  command -v "$tool" >/dev/null || { echo "bench/pictures.sh needs $tool" >&2; exit 1; }
done

bench_build -DVANDIC_PNG=ON -DVANDIC_JPEG=ON -DVANDIC_GIF=ON -DVANDIC_WEBP=ON -- vandic decode
decode=$bin/decode

bench_workdir
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
im=/usr/bin/convert
$im -seed 7 -size 4000x3000 plasma:fractal -blur 0x0.7 -attenuate 0.3 +noise Gaussian \
  -quality 90 photo.jpg
$im photo.jpg -interlace JPEG -quality 90 progressive.jpg
$im -seed 11 -size 1024x1024 plasma:fractal -blur 0x0.7 -attenuate 0.3 +noise Gaussian \
  png24:picture.png
$im picture.png picture.gif
$im picture.png -quality 80 picture.webp
$im picture.png -depth 8 picture.ppm
write_palette

declare -A IN W H OPT
job() { IN[$1]=$2 W[$1]=$3 H[$1]=$4 OPT[$1]=${5:-}; }
job P1 photo.jpg 1024 768
job P2 picture.png 1024 1024
job P3 progressive.jpg 1024 768
job P4 picture.gif 1024 1024
job P5 picture.webp 1024 1024
job P6 picture.ppm 1024 1024
job A1 photo.jpg 1024 768 --resample=area
for j in "${jobs[@]}"; do
  [ -n "${IN[$j]:-}" ] || { echo "bench/pictures.sh: no job $j (P1 to P6, A1)" >&2; exit 2; }
done

printf '| job | vandic | decode | vandic / decode | pipeline (times vandic) | ImageMagick (times vandic) | load |\n'
printf '|---|---|---|---|---|---|---|\n'
for j in "${jobs[@]}"; do
  in=${IN[$j]} size="${W[$j]}x${H[$j]}"
  cmds=("$vandic ${OPT[$j]} -w ${W[$j]} -h ${H[$j]} $in out.bmp"
        "$decode $in"
        "$im $in -resize $size! BMP3:- | $vandic -w 0 -h 0 /dev/stdin pipe.bmp"
        "$im $in -sample $size! -dither FloydSteinberg -remap palette.ppm BMP2:peer.bmp")
  mem=()
  for c in "${cmds[@]}"; do
    read -r kb _ < <(peak "$c" "$memory_runs")
    mem+=("$kb")
  done
  l0=$(load)
  per=$(((runs + rounds - 1) / rounds))
  for ((r = 0; r < rounds; r++)); do
    hyperfine -w 1 -r "$per" --export-json "$j-$r.json" "${cmds[@]}" >/dev/null 2>&1
  done
  l1=$(load)
  python3 - "$j" "$rounds" "$l0" "$l1" "${mem[@]}" <<'PY'
import json, statistics as st, sys
j, n, l0, l1 = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
mem = sys.argv[5:]
rs = [[x["median"] for x in json.load(open("%s-%d.json" % (j, r)))["results"]] for r in range(n)]
med = lambda i: st.median(x[i] for x in rs)
ratio = lambda i: st.median(x[i] / x[0] for x in rs)
print("| %s | %.1f ms, %s KB | %.1f ms, %s KB | %.2f | %.1f ms, %s KB (%.1fx) | %.1f ms, %s KB (%.1fx) | %s-%s |"
      % (j, 1e3 * med(0), mem[0], 1e3 * med(1), mem[1], 1 / ratio(1), 1e3 * med(2), mem[2],
         ratio(2), 1e3 * med(3), mem[3], ratio(3), l0, l1))
PY
done
# Area means against picking, on P1's photo, paired in the same rounds.
if [[ " ${jobs[*]} " == *" A1 "* ]]; then
  point="$vandic -w 1024 -h 768 photo.jpg out.bmp"
  area="$vandic --resample=area -w 1024 -h 768 photo.jpg out.bmp"
  for ((r = 0; r < rounds; r++)); do
    hyperfine -N -w 1 -r "$(((runs + rounds - 1) / rounds))" --export-json "area-$r.json" "$point" "$area" >/dev/null 2>&1
  done
  python3 - "$rounds" <<'PY'
import json, statistics as st, sys
n = int(sys.argv[1])
rs = [[x["median"] for x in json.load(open("area-%d.json" % r))["results"]] for r in range(n)]
print("A1 / P1 (area / point): %.1f ms / %.1f ms = %.3f (median of the rounds' ratios)"
      % (1e3 * st.median(x[1] for x in rs), 1e3 * st.median(x[0] for x in rs),
         st.median(x[1] / x[0] for x in rs)))
PY
fi
