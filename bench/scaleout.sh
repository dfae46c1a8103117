#!/usr/bin/env bash
# The README's scale-out recipes timed against a local batch, run by hand
# (never by the tests or CI). Builds Release as bench/run.sh does, makes
# 1,000 inputs of J1's size with the project's generator, starts the
# throwaway machines of the recipes' tests (tests/hosts.sh: an ssh server
# on 127.0.0.1 known as host1 and host2; with `slurm`, a one-node Slurm as
# root) and times, in ROUNDS rounds (default 5), each into a fresh out/:
# the local batch on every processor, the README's ssh line as it stands
# (its remote-batch script taken from the README too) and, with `slurm`,
# its Slurm lines (--cpus-per-task cut to a quarter of the node), from the
# submission until the array has left the queue. See bench/README.md.
#
#   bench/scaleout.sh [slurm]
set -euo pipefail
shopt -s extglob
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=tests/hosts.sh
source "$src/tests/hosts.sh"
rounds=${ROUNDS:-5}
with_slurm=${1:-}

bench_build -- vandic mksample

script=$(awk '/^```sh$/ { inside = 1; text = ""; next }
              inside && /^```$/ { if (text ~ /\n# remote-batch HOSTS/) { printf "%s", text; exit }
                                  inside = 0; next }
              inside { text = text $0 "\n" }' README.md)
line=$(grep -m 1 -- "parallel -0 .*remote-batch" README.md | sed 's/^ *//')
list_line=$(grep -m 1 -- "-print0 >photos.list" README.md | sed 's/^ *//')
sbatch_line=$(grep -m 1 -- "sbatch --array=" README.md | sed 's/^ *//')

bench_workdir
trap 'stop_daemons; rm -rf "$work"' EXIT
# munged wants every directory above its socket searchable by all.
chmod 0755 "$work"
mkdir hosts run
start_hosts "$work/hosts" "$(dirname "$vandic")"
[ -z "$with_slurm" ] || start_slurm "$work/slurm"
export PATH=$work/hosts/bin:$(dirname "$vandic"):$PATH HOME=$work/hosts
ssh host1 true
cd run
mkdir photos
"$bin/mksample" -w 320 -h 200 -b 8 photos/p0000.bmp >/dev/null
for i in $(seq -w 1 999); do cp photos/p0000.bmp "photos/p0$i.bmp"; done
printf '%s\n' "$script" >remote-batch
eval "$list_line"
cpus=$(($(nproc) / 4))
[ "$cpus" -ge 1 ] || cpus=1
submit=${sbatch_line/--cpus-per-task=+([0-9])/--cpus-per-task=$cpus}
cat >slurm.sh <<EOF
job=\$($submit)
job=\${job##* }
while [ -n "\$(squeue -h -j "\$job" -o %i)" ]; do sleep 0.1; done
EOF

echo "ssh line: $line"
[ -z "$with_slurm" ] || echo "Slurm: $submit"
l0=$(load)
python3 - "$rounds" "$vandic --out-dir=out photos/*" "$line" "${with_slurm:+sh slurm.sh}" <<'PY'
import os, shutil, statistics as st, subprocess, sys, time
rounds, local, ssh, slurm = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
rows = [("local batch, every processor", local), ("README's ssh line", ssh)]
if slurm:
    rows.append(("README's Slurm array", slurm))
times = {name: [] for name, _ in rows}
for k in range(rounds):
    for name, cmd in rows if k % 2 == 0 else rows[::-1]:
        shutil.rmtree("out", ignore_errors=True)
        os.mkdir("out")
        t = time.perf_counter()
        subprocess.run(["bash", "-c", cmd], stdout=subprocess.DEVNULL, check=False)
        times[name].append(time.perf_counter() - t)
        assert len(os.listdir("out")) == 1000, (name, len(os.listdir("out")))
for f in os.listdir("."):
    if f.startswith("slurm-"):
        os.remove(f)
base = times[rows[0][0]]
print("| recipe | time (median) | range | / local batch (median of the rounds) |")
print("|---|---|---|---|")
for name, _ in rows:
    t = times[name]
    print("| %s | %.2f s | %.2f to %.2f s | %.1f |" % (
        name, st.median(t), min(t), max(t), st.median(x / b for x, b in zip(t, base))))
PY
echo "load $l0-$(load), $rounds rounds"
