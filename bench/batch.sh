#!/usr/bin/env bash
# The batch benchmark, run by hand (never by the tests or CI). Builds
# Release as bench/run.sh does, makes the inputs with the project's own
# generator, and times pairs of commands in interleaved rounds (A B, then
# B A, and so on, each into a fresh output directory), so that a machine
# whose speed drifts moves both alike. See bench/README.md.
#
#   bench/batch.sh [row ...]        (rows B1 to B5; default all)
#   bench/batch.sh ways             (the ways to name the outputs, bench/commit_ways.cpp)
#
# Environment: BUILD (build directory, default build-bench), ROUNDS (pairs
# per row, or rounds of the ways, default 10), MEMORY_RUNS (runs whose
# least peak memory is given, default 5), VANDIC (time another vandic
# binary).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(B1 B2 B3 B4 B5)
rounds=${ROUNDS:-10}
memory_runs=${MEMORY_RUNS:-5}
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time; Debian: time)" >&2; exit 1; }

bench_build -- vandic mksample commit_ways

bench_workdir
# 1,000 inputs of J1's size (320 by 200, 8 bits) and 100 of J2's (1024 by
# 1024, 24 bits), each set copies of the generator's card.
mkdir j1 j2
"$bin/mksample" -w 320 -h 200 -b 8 j1/p0000.bmp
for i in $(seq -w 1 999); do cp j1/p0000.bmp "j1/p0$i.bmp"; done
"$bin/mksample" -w 1024 -h 1024 -b 24 j2/q000.bmp
for i in $(seq -w 1 99); do cp j2/q000.bmp "j2/q$i.bmp"; done
# The single runs' input and output names, for xargs.
for f in j1/*.bmp; do printf '%s\0%s\0' "$f" "out/${f#j1/}"; done >j1.pairs
procs=$(nproc)

# The rows: what A and B run (in $work, with a fresh empty out/), and the
# row's name.
declare -A A B WHAT
A[B1]="$vandic --out-dir=out --jobs=1 j1/*.bmp"
B[B1]="xargs -0 -n 2 -P 1 $vandic <j1.pairs"
WHAT[B1]="1,000 J1 inputs: one batch, --jobs=1 (A), against 1,000 single runs one after another (B)"
A[B2]="$vandic --out-dir=out --jobs=8 -w 1024 -h 1024 j2/*.bmp"
B[B2]="$vandic --out-dir=out --jobs=1 -w 1024 -h 1024 j2/*.bmp"
WHAT[B2]="100 J2 inputs: --jobs=8 (A) against --jobs=1 (B)"
A[B3]="$vandic --out-dir=out j1/*.bmp"
B[B3]="xargs -0 -n 2 -P $procs $vandic <j1.pairs"
WHAT[B3]="1,000 J1 inputs on all $procs processors: one batch (A) against single runs, xargs -P $procs (B)"
# What eight conversions at once can give on this machine, as a yardstick
# for B2: eight processes side by side, each a --jobs=1 batch of an eighth
# of the inputs.
A[B5]="printf '%s\\0' j2/*.bmp | xargs -0 -n 13 -P 8 $vandic --out-dir=out --jobs=1 -w 1024 -h 1024"
B[B5]="${B[B2]}"
WHAT[B5]="100 J2 inputs: eight --jobs=1 batches of 13 side by side, xargs -P 8 (A), against one --jobs=1 batch (B)"
A[B4]="$vandic --out-dir=out j1/*.bmp"
B[B4]="$vandic --out-dir=out --jobs=1 j1/*.bmp"
WHAT[B4]="1,000 J1 inputs: one batch on all $procs processors (A) against --jobs=1 (B)"

# The ways to name the outputs (bench/commit_ways.cpp), on every processor
# and on 8, each thread spinning for the time a J1 conversion takes (a
# --jobs=1 batch's time over its 1,000 inputs) and writing J1's output,
# 153,674 bytes, 1,000 files a run into a fresh directory; the ways in
# turn, in the other order every other round.
if [ "${rows[*]}" = ways ]; then
  mkdir out
  "$vandic" --out-dir=out --jobs=1 j1/*.bmp >/dev/null
  rm -rf out && mkdir out
  work=$(python3 -c 'import subprocess, sys, time
t = time.perf_counter(); subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
print(round((time.perf_counter() - t) * 1e6 / 1000))' "$vandic" --out-dir=out --jobs=1 j1/*.bmp)
  echo "each file: $work us of work, then 153,674 bytes written; $rounds rounds"
  echo
  printf '| way | threads | wall (median) | processor time | of which system | rename / way, wall (median of the rounds) | load |\n'
  printf '|---|---|---|---|---|---|---|\n'
  for threads in "$procs" 8; do
    l0=$(load)
    python3 - "$bin/commit_ways" "$threads" "$work" "$rounds" "$l0" <<'PY'
import os, shutil, statistics as st, subprocess, sys
tool, threads, work, rounds, l0 = sys.argv[1:]
ways = ["rename", "noreplace", "subdir", "perworker", "committer", "unnamed"]
times = {w: [] for w in ways}
for k in range(int(rounds)):
    for w in ways if k % 2 == 0 else ways[::-1]:
        shutil.rmtree("ways", ignore_errors=True)
        os.mkdir("ways")
        out = subprocess.run([tool, "ways", w, threads, "1000", "153674", work],
                             capture_output=True, text=True, check=True).stdout.split()
        times[w].append(tuple(map(float, out[1:])))
l1 = open("/proc/loadavg").read().split()[0]
for w in ways:
    t = times[w]
    print("| %s | %s | %.1f ms | %.1f ms | %.1f ms | %.2f | %s-%s |" % (
        w, threads, 1e3 * st.median(x[0] for x in t), 1e3 * st.median(x[1] + x[2] for x in t),
        1e3 * st.median(x[2] for x in t),
        st.median(r[0] / x[0] for r, x in zip(times["rename"], t)), l0, l1))
PY
  done
  exit 0
fi
for r in "${rows[@]}"; do
  [ -n "${A[$r]:-}" ] || { echo "bench/batch.sh: no row $r (B1 to B5, or ways)" >&2; exit 2; }
done

# Peak resident memory in KB of a batch into a fresh out/, the least of
# memory_runs runs.
batch_peak() {
  local kb
  read -r kb _ < <(peak "rm -rf out && mkdir out && exec $1" "$memory_runs")
  echo "$kb"
}

printf '| row | A | B | B / A, wall (median of the pairs) | range | B / A, processor time | load |\n'
printf '|---|---|---|---|---|---|---|\n'
for r in "${rows[@]}"; do
  l0=$(load)
  # Each run into a fresh out/, its wall time and the processor time (user
  # and system) of everything it started; a warm-up of each first, so that
  # every input is in the page cache.
  python3 - "$rounds" "${A[$r]}" "${B[$r]}" >times <<'PY'
import os, shutil, subprocess, sys, time
rounds, a, b = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def run(cmd):
    shutil.rmtree("out", ignore_errors=True)
    os.mkdir("out")
    t0 = time.perf_counter()
    p = subprocess.Popen(["sh", "-c", cmd], stdout=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    return time.perf_counter() - t0, ru.ru_utime + ru.ru_stime
run(a), run(b)
for k in range(rounds):
    first, second = (a, b) if k % 2 == 0 else (b, a)
    x, y = run(first), run(second)
    ta, tb = (x, y) if k % 2 == 0 else (y, x)
    print(ta[0], tb[0], ta[1], tb[1])
PY
  l1=$(load)
  python3 - "$r" "${WHAT[$r]}" "$l0" "$l1" <<'PY'
import statistics as st, sys
r, what, l0, l1 = sys.argv[1:]
rows = [tuple(map(float, l.split())) for l in open("times")]
ratios = [b / a for a, b, _, _ in rows]
print("| %s: %s | %.3f s | %.3f s | %.2f | %.2f to %.2f | %.2f | %s-%s |" % (
    r, what, st.median(x[0] for x in rows), st.median(x[1] for x in rows),
    st.median(ratios), min(ratios), max(ratios),
    st.median(x[3] / x[2] for x in rows), l0, l1))
PY
done
printf '\n| peak memory of one batch on all %s processors | KB |\n|---|---|\n' "$procs"
printf '| 1,000 J1 inputs | %s |\n' "$(batch_peak "$vandic --out-dir=out j1/*.bmp")"
printf '| 100 J2 inputs, -w 1024 -h 1024 | %s |\n' \
  "$(batch_peak "$vandic --out-dir=out -w 1024 -h 1024 j2/*.bmp")"
printf '| one single run of J2, for comparison | %s |\n' \
  "$(batch_peak "$vandic -w 1024 -h 1024 j2/q000.bmp out/q.bmp")"
