#!/usr/bin/env bash
# The benchmark, run by hand (never by the tests or CI). Builds Release,
# makes the job inputs with the project's own generator, and times vandic on
# each job next to the bare file I/O of the job and, where installed,
# ImageMagick, GraphicsMagick, a netpbm pipeline and Pillow doing the same
# job, all in the same rounds; or (layouts) each job in the three output
# layouts side by side, with zlib alone compressing the PNG's lines. See
# bench/README.md.
#
#   bench/run.sh [time|callgrind] [job ...]     (default: time, all jobs)
#   bench/run.sh layouts [job ...]              (default: J2 J4)
#   bench/run.sh palettes [palette ...]          (default: grey16 acep7 bw)
#
# palettes: J2 (1024 x 1024, 24 bits) reduced to each palette under every
# method, beside the default path and the peers' Floyd-Steinberg remap to
# the same palette (ImageMagick -remap, GraphicsMagick -map, Pillow's
# quantize, each as a whole command), in the same rounds.
#
# Environment: BUILD (build directory, default build-bench), RUNS (hyperfine
# runs of vandic and the bare I/O, default 10, in ROUNDS rounds, default 5),
# PEER_RUNS (runs of each peer per round, default 1: the slowest take tens
# of seconds on J4), PEERS (which peers, default "ImageMagick GraphicsMagick
# netpbm Pillow"; empty for none), MEMORY_RUNS (runs of vandic whose least
# peak memory is given, default 11), VANDIC (time another vandic binary,
# e.g. an older build, in place of the one built here), PYTHON (a Python
# with Pillow, default the first python3 on the PATH that has it, as
# tools/pillow_python.sh finds it for the build and CI).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
mode=${1:-time}
[ $# -gt 0 ] && shift
case $mode in
  time | callgrind | layouts | palettes) ;;
  *) echo "usage: bench/run.sh [time|callgrind|layouts|palettes] [job ...]" >&2; exit 2 ;;
esac
jobs=("$@")
if [ "$mode" = palettes ]; then
  palettes=("$@")
  [ ${#palettes[@]} -gt 0 ] || palettes=(grey16 acep7 bw)
  jobs=(J2)
fi
if [ ${#jobs[@]} -eq 0 ]; then
  jobs=(J0 J1 J2 J3 J4 J5 J6 J7 J8 J9 J10 J11 J12 J13 J14 JA JA255)
  [ "$mode" = layouts ] && jobs=(J2 J4)
fi
runs=${RUNS:-10}
rounds=${ROUNDS:-5}
peer_runs=${PEER_RUNS:-1}
read -r -a peers <<<"${PEERS-ImageMagick GraphicsMagick netpbm Pillow}"
python=${PYTHON:-}
[ -n "$python" ] || python=$(bash tools/pillow_python.sh 2>/dev/null) || python=

# Tools: hyperfine and GNU time (Debian packages of those names), valgrind
# for the instruction counts.
need=()
if [ "$mode" != callgrind ]; then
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

targets=(vandic mksample bareio)
[ "$mode" = layouts ] && targets+=(deflate)  # needs zlib (Debian: zlib1g-dev)
bench_build -- "${targets[@]}"

bench_workdir
"$bin/mksample" -w 8 -h 8 -b 24 j0.bmp
"$bin/mksample" -w 320 -h 200 -b 8 j1.bmp
"$bin/mksample" -w 1024 -h 1024 -b 24 j2.bmp
"$bin/mksample" -w 1024 -h 768 -b 24 j3.bmp
"$bin/mksample" -w 320 -h 200 -b 4 j5.bmp
"$bin/mksample" -w 320 -h 240 -b 24 j7.bmp
# The J2 picture in the 40-byte layout (j8.bmp is byte for byte what
# ImageMagick's "convert j2.bmp BMP3:j8.bmp" writes).
python3 "$src/bench/bmp40.py" j2.bmp j8.bmp 24 bottom-up
python3 "$src/bench/bmp40.py" j2.bmp j9.bmp 24 top-down
python3 "$src/bench/bmp40.py" j2.bmp j10.bmp 32 bottom-up
# The J2 picture with an alpha mask, 32 bits under the 124-byte header, as
# ImageMagick writes it (ja255.bmp is byte for byte what "convert j2.bmp
# -alpha on BMP:ja255.bmp" writes): alpha falling across the picture from
# 255 to 0, and 255 everywhere.
python3 "$src/bench/bmp40.py" j2.bmp ja.bmp 32 alpha
python3 "$src/bench/bmp40.py" j2.bmp ja255.bmp 32 opaque
# An 8-bit picture, and the same run-length coded (RLE8); one 65535 pixels
# wide, at 24 bits in the 26-byte layout and at 32 in the 40-byte one.
"$bin/mksample" -w 1024 -h 1024 -b 8 j11.bmp
python3 "$src/bench/bmp40.py" j11.bmp j12.bmp 8 rle
"$bin/mksample" -w 65535 -h 64 -b 24 j13.bmp
python3 "$src/bench/bmp40.py" j13.bmp j14.bmp 32 bottom-up
bareio=$bin/bareio
deflate=$bin/deflate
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
write_palette

# Per job: input, vandic options, output size, crop as lines from the bottom
# (cropbot croptop) and as the peers' top-down rectangle (WxH+X+Y), or "-",
# the factor by which the multipliers scale the components (the peers do the
# same), and for a 40-byte-layout input the job of the 26-byte file it is
# timed against (no peers run those jobs: their input differs only in
# layout).
declare -A IN OPTS W H ROWS RECT MUL REF
job() { IN[$1]=$2 OPTS[$1]=$3 W[$1]=$4 H[$1]=$5 ROWS[$1]=${6:-} RECT[$1]=${7:--} MUL[$1]=${8:-1} REF[$1]=${9:-}; }
job J0 j0.bmp "-w 8 -h 8" 8 8                                # start-up: the whole run is the cost
job J1 j1.bmp "" 640 480
job J2 j2.bmp "-w 1024 -h 1024" 1024 1024
job J3 j3.bmp "-l 100 -r 899 -b 50 -t 649 -w 1024 -h 768" 1024 768 \
  "50 649" 800x600+100+118 # lines 50..649 of 768, counted from the bottom
job J4 j2.bmp "-w 1024 -h 60000" 1024 60000
job J5 j5.bmp "" 640 480
job J6 j2.bmp "-w 1024 -h 30000 -I 32 32 32" 1024 30000 "" - 2 # the reciprocal diagonal
job J7 j7.bmp "-w 1024 -h 768" 1024 768                      # mapped 24-bit columns
job J8 j8.bmp "-w 1024 -h 1024" 1024 1024 "" - 1 J2
job J9 j9.bmp "-w 1024 -h 1024" 1024 1024 "" - 1 J2
job J10 j10.bmp "-w 1024 -h 1024" 1024 1024 "" - 1 J2
job J11 j11.bmp "-w 1024 -h 1024" 1024 1024
job J12 j12.bmp "-w 1024 -h 1024" 1024 1024 "" - 1 J11 # run lengths, against J11
job J13 j13.bmp "-w 1024 -h 64" 1024 64                 # 65535 pixels wide
job J14 j14.bmp "-w 1024 -h 64" 1024 64 "" - 1 J13
job JA ja.bmp "-w 1024 -h 1024" 1024 1024 "" - 1 J2    # every pixel laid over the background
job JA255 ja255.bmp "-w 1024 -h 1024" 1024 1024 "" - 1 J2 # alpha, but opaque
for j in "${jobs[@]}"; do
  [ -n "${IN[$j]:-}" ] || { echo "bench/run.sh: no job $j (J0 to J14, JA, JA255)" >&2; exit 2; }
done

# The peers' commands for a job; empty where the tool is not installed.
peer_cmd() {
  local peer=$1 j=$2 crop="" cut="" im="" gm="" pbm=""
  local m=${MUL[$j]}
  if [ "${RECT[$j]}" != - ]; then
    crop="-crop ${RECT[$j]} +repage"
    local g=${RECT[$j]} w h x y
    w=${g%%x*} g=${g#*x} h=${g%%+*} g=${g#*+} x=${g%%+*} y=${g#*+}
    cut="| pamcut -left $x -top $y -width $w -height $h"
  fi
  if [ "$m" != 1 ]; then
    im="-evaluate Multiply $m" gm="-operator All Multiply $m" pbm="| pamfunc -multiplier=$m"
  fi
  local size="${W[$j]}x${H[$j]}!"
  case $peer in
    ImageMagick) [ -x /usr/bin/convert ] &&
      echo "/usr/bin/convert ${IN[$j]} $crop -sample $size $im -dither FloydSteinberg -remap palette.ppm BMP2:peer.bmp" ;;
    GraphicsMagick) # gm writes no BMP2 taller than 32767 lines: BMP3 there (J4)
      local fmt=BMP2
      [ "${H[$j]}" -le 32767 ] || fmt=BMP3
      command -v gm >/dev/null &&
      echo "gm convert ${IN[$j]} $crop -sample $size $gm -dither -map palette.ppm $fmt:peer.bmp" ;;
    netpbm) command -v pnmremap >/dev/null &&
      echo "bmptopnm -quiet ${IN[$j]} $cut | pamscale -nomix -xsize ${W[$j]} -ysize ${H[$j]} $pbm | pnmremap -quiet -floyd -norandom -mapfile=palette.ppm | ppmtobmp -quiet -os2 -bpp 4 -mapfile=palette.ppm >peer.bmp" ;;
    Pillow) [ -n "$python" ] &&
      echo "$python $src/bench/pillow_peer.py ${IN[$j]} peer.bmp ${W[$j]} ${H[$j]} ${RECT[$j]} $m" ;;
  esac
  return 0
}

# Whether vandic takes the job's input: the tool before the reader of the
# longer layouts refuses them, and those jobs are skipped with its message.
# The refusals come in the inspection, so nothing is converted here.
refused() {
  local msg status=0
  # shellcheck disable=SC2086
  msg=$("$vandic" ${OPTS[$1]} "${IN[$1]}") || status=$?
  [ "$status" = 0 ] && return 1
  printf '| %s | skipped: vandic refuses %s (status %d: "%s") |\n' "$1" "${IN[$1]}" "$status" \
    "$(printf '%s\n' "$msg" | grep -v '^$' | tail -1)"
}

if [ "$mode" = callgrind ]; then
  printf '| job | output pixels | instructions | per output pixel |\n|---|---|---|---|\n'
  for j in "${jobs[@]}"; do
    refused "$j" && continue
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$vandic" ${OPTS[$j]} "${IN[$j]}" out.bmp \
      >/dev/null 2>cg.log
    ir=$(sed -n 's/^summary: *//p' cg.out)
    px=$((W[$j] * H[$j]))
    printf '| %s | %d | %d | %s |\n' "$j" "$px" "$ir" "$(python3 -c "print('%.1f' % ($ir / $px))")"
  done
  exit 0
fi

# The layouts: per job, ROUNDS rounds, each of the 26-byte, Windows and PNG
# outputs in turn (RUNS / ROUNDS runs each), then zlib alone on the lines
# of the 26-byte output (as many runs, in its own process, timing only the
# deflate). Printed: the median time of each over the rounds, the median of
# the rounds' ratios of Windows to 26-byte, and of (PNG - 26-byte) to the
# deflate alone; the sizes of the PNG and of zlib's stream; the load.
if [ "$mode" = palettes ]; then
  # The palettes' colours, red green blue, for the peers' palette files.
  declare -A COLOURS=(
    [grey16]="$(for v in 0 17 34 51 68 85 102 119 136 153 170 187 204 221 238 255; do printf '%s %s %s ' $v $v $v; done)"
    [acep7]="0 0 0 255 255 255 0 255 0 0 0 255 255 0 0 255 255 0 255 128 0"
    [bw]="0 0 0 255 255 255"
    [grey4]="0 0 0 85 85 85 170 170 170 255 255 255"
    [ega]="0 0 0 0 0 170 0 170 0 0 170 170 170 0 0 170 0 170 170 85 0 170 170 170 85 85 85 85 85 255 85 255 85 85 255 255 255 85 85 255 85 255 255 255 85 255 255 255"
  )
  methods=(floyd-steinberg false-floyd-steinberg jarvis stucki burkes sierra sierra2 sierra-lite
           atkinson rgbi bayer2 bayer4 bayer8 none)
  per=$(((runs + rounds - 1) / rounds))
  printf '| palette | method | vandic | / default path | fastest peer (its time) | peer / vandic | load |\n'
  printf '|---|---|---|---|---|---|---|\n'
  for pal in "${palettes[@]}"; do
    [ -n "${COLOURS[$pal]:-}" ] || { echo "bench/run.sh: no colours for $pal" >&2; exit 2; }
    read -r -a c <<<"${COLOURS[$pal]}"
    printf 'P3\n%d 1\n255\n%s\n' $((${#c[@]} / 3)) "${c[*]}" >"$pal.ppm"
    list="${c[*]}"
    pil="from PIL import Image; import sys; p = Image.new('P', (1, 1)); p.putpalette([${list// /, }]);"
    pil+=" Image.open(sys.argv[1]).convert('RGB').quantize(palette=p, dither=Image.Dither.FLOYDSTEINBERG).save(sys.argv[2])"
    pcs=()
    [ -x /usr/bin/convert ] && pcs+=("ImageMagick|/usr/bin/convert j2.bmp -dither FloydSteinberg -remap $pal.ppm BMP3:peer.bmp")
    command -v gm >/dev/null && pcs+=("GraphicsMagick|gm convert j2.bmp -dither -map $pal.ppm BMP3:peer.bmp")
    [ -n "$python" ] && pcs+=("Pillow|$python -c \"$pil\" j2.bmp peer.bmp")
    cmds=("$vandic -w 1024 -h 1024 j2.bmp out.bmp")
    for m in "${methods[@]}"; do cmds+=("$vandic -w 1024 -h 1024 --palette=$pal --dither=$m j2.bmp out.bmp"); done
    l0=$(load)
    for ((r = 0; r < rounds; r++)); do
      hyperfine -N -w 2 -r "$per" --export-json "v$r.json" "${cmds[@]}" >/dev/null 2>&1
      for i in "${!pcs[@]}"; do
        hyperfine -w 1 -r "$peer_runs" --export-json "p$r-$i.json" "${pcs[$i]#*|}" >/dev/null 2>&1
      done
    done
    l1=$(load)
    printf '%s\n' "${pcs[@]%%|*}" >names.txt
    python3 - "$pal" "$rounds" "${#pcs[@]}" "$l0" "$l1" "${methods[@]}" <<'PY'
import json, statistics as st, sys
pal, n, npeers, l0, l1, methods = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6:]
names = open("names.txt").read().split()
v = [[x["median"] for x in json.load(open("v%d.json" % r))["results"]] for r in range(n)]
p = [[json.load(open("p%d-%d.json" % (r, i)))["results"][0]["median"] for i in range(npeers)] for r in range(n)]
fastest = min(range(npeers), key=lambda i: st.median(p[r][i] for r in range(n)))
for k, m in enumerate(methods, 1):
    print("| %s | %s | %.2f ms | %.2f | %s %.0f ms | %.0f | %s-%s |" % (
        pal, m, 1e3 * st.median(x[k] for x in v), st.median(x[k] / x[0] for x in v),
        names[fastest], 1e3 * st.median(x[fastest] for x in p),
        st.median(p[r][fastest] / v[r][k] for r in range(n)), l0, l1))
print("| %s | (the peers) | default path %.2f ms | | %s | | |" % (pal, 1e3 * st.median(x[0] for x in v),
      ", ".join("%s %.0f ms" % (names[i], 1e3 * st.median(x[i] for x in p)) for i in range(npeers))))
PY
  done
  exit 0
fi

if [ "$mode" = layouts ]; then
  printf '| job | 26-byte | Windows | Windows / 26-byte | PNG | deflate alone | (PNG - 26-byte) / deflate | PNG size | deflate size | load |\n'
  printf '|---|---|---|---|---|---|---|---|---|---|\n'
  for j in "${jobs[@]}"; do
    per=$(((runs + rounds - 1) / rounds))
    l0=$(load)
    for ((r = 0; r < rounds; r++)); do
      # shellcheck disable=SC2086
      hyperfine -N -w 2 -r "$per" --export-json "l$r.json" \
        "$vandic ${OPTS[$j]} ${IN[$j]} core.bmp" \
        "$vandic --format=windows ${OPTS[$j]} ${IN[$j]} windows.bmp" \
        "$vandic --format=png ${OPTS[$j]} ${IN[$j]} out.png" >/dev/null 2>&1
      "$deflate" core.bmp "$per" >"d$r.txt"
    done
    l1=$(load)
    python3 - "$j" "$rounds" "$l0" "$l1" "$(stat -c %s out.png)" <<'PY'
import json, statistics as st, sys
j, n, l0, l1, size = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
rs = [[x["median"] for x in json.load(open("l%d.json" % r))["results"]] for r in range(n)]
ds = [open("d%d.txt" % r).read().split() for r in range(n)]
d = [float(x[0]) for x in ds]
med = st.median
print("| %s | %.4f s | %.4f s | %.3f | %.4f s | %.4f s | %.2f | %s | %s | %s-%s |" % (
    j, med(x[0] for x in rs), med(x[1] for x in rs), med(x[1] / x[0] for x in rs),
    med(x[2] for x in rs), med(d), med((x[2] - x[0]) / y for x, y in zip(rs, d)),
    size, ds[0][1], l0, l1))
PY
  done
  exit 0
fi

# One job: ROUNDS rounds, each of vandic and its bare I/O in turn (RUNS /
# ROUNDS runs each; with the 26-byte file's vandic run as a third command
# for the jobs that have one), then each peer, so that a machine whose speed
# drifts moves all alike. Printed: the median time of each over all rounds,
# the median of the rounds' ratios to vandic's time, and the load average
# (1 minute) before and after.
measure() {
  local j=$1 per=$(((runs + rounds - 1) / rounds)) r i c
  local v="$vandic ${OPTS[$j]} ${IN[$j]} out.bmp"
  # shellcheck disable=SC2086
  local cmds=("$v" "$bareio ${IN[$j]} bare.bmp ${W[$j]} ${H[$j]} ${ROWS[$j]}")
  [ -n "${REF[$j]}" ] && cmds+=("$vandic ${OPTS[${REF[$j]}]} ${IN[${REF[$j]}]} ref.bmp")
  local pcs=()
  if [ -z "${REF[$j]}" ]; then
    for p in "${peers[@]}"; do
      c=$(peer_cmd "$p" "$j")
      if [ -z "$c" ]; then pcs+=("-"); continue; fi
      read -r mp status < <(peak "$c" 1)
      if [ "$status" != 0 ]; then pcs+=("!$status"); continue; fi
      echo "$mp" >"mem$p"
      pcs+=("$c")
    done
  fi
  local l0 l1
  l0=$(load)
  for ((r = 0; r < rounds; r++)); do
    hyperfine -N -w 2 -r "$per" --export-json "t$r.json" "${cmds[@]}" >/dev/null 2>&1
    for i in "${!pcs[@]}"; do
      case ${pcs[$i]} in -* | !*) continue ;; esac
      hyperfine -r "$peer_runs" --export-json "p$r-$i.json" "${pcs[$i]}" >/dev/null 2>&1
    done
  done
  l1=$(load)
  printf '%s\n' "${pcs[@]}" >peers.txt
  python3 - "$rounds" "$l0" "$l1" "${peers[@]}" <<'PY'
import json, os, statistics as st, sys
n, l0, l1, names = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
med = lambda xs: st.median(xs)
rs = [[x["median"] for x in json.load(open("t%d.json" % r))["results"]] for r in range(n)]
v = [x[0] for x in rs]
row = ["%.6f" % med(v), "%.6f" % med(x[1] for x in rs), "%.2f" % med(x[0] / x[1] for x in rs)]
row.append("%.2f" % med(x[0] / x[2] for x in rs) if len(rs[0]) > 2 else "-")
row.append("%s-%s" % (l0, l1))
pcs = open("peers.txt").read().split("\n")
for i, name in enumerate(names):
    c = pcs[i] if i < len(pcs) else "-"
    if c in ("", "-"):
        row.append("-" if len(rs[0]) > 2 else "not installed")
    elif c.startswith("!"):
        row.append("fails (status %s)" % c[1:])
    else:
        p = [json.load(open("p%d-%d.json" % (r, i)))["results"][0]["median"] for r in range(n)]
        mem = open("mem" + name).read().split()[0]
        row.append("%.5f s, %s KB (%.0fx)" % (med(p), mem, med(a / b for a, b in zip(p, v))))
print(" ".join(x.replace(" ", "_") for x in row))
PY
}

printf '| job | vandic | Mpixel/s | peak memory | bare I/O | vandic / bare I/O | / 26-byte file | load |'
for p in "${peers[@]}"; do printf ' %s (times vandic) |' "$p"; done
printf '\n|---|---|---|---|---|---|---|---|'
for _ in "${peers[@]}"; do printf -- '---|'; done
printf '\n'
for j in "${jobs[@]}"; do
  refused "$j" && continue
  read -r mv _ < <(peak "$vandic ${OPTS[$j]} ${IN[$j]} out.bmp" "${MEMORY_RUNS:-11}")
  read -r -a m < <(measure "$j")
  mpx=$(python3 -c "print('%.0f' % (${W[$j]} * ${H[$j]} / ${m[0]} / 1e6))")
  printf '| %s | %s s | %s | %s KB | %s s | %s | %s | %s |' "$j" "${m[0]}" "$mpx" "$mv" "${m[1]}" \
    "${m[2]}" "${m[3]}" "${m[4]}"
  for x in "${m[@]:5}"; do printf ' %s |' "${x//_/ }"; done
  printf '\n'
done
