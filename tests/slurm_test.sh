#!/usr/bin/env bash
# The README's Slurm job array, run for real against a one-node Slurm of
# the test's own (tests/hosts.sh): munged with a throwaway key, then
# slurmctld and slurmd in the foreground, as root, with a minimal
# slurm.conf whose node has this machine's processors (as slurmd -C finds
# them) and whose ports are picked at random, all in a temporary
# directory. The README's two lines
# run as they stand but for --cpus-per-task, cut to what the node has, over
# a folder with one input that fails: every output must be what a local
# batch of the same list makes, the tasks' lists together name every input
# once (in the order of the list within each task), the task with the
# failed input fails and the others complete. The array has the README's
# time limit, and the test cancels it if it has not ended within two
# minutes; the daemons are stopped by their process ids. Skipped (77),
# saying why, where Slurm or munge is missing, the test is not root, or the
# daemons cannot start; .ci/run installs them.
#   slurm_test.sh VANDIC README
set -euo pipefail
shopt -s extglob
vandic=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
skip() { echo "$1: skipped"; exit 77; }
for tool in munged slurmctld slurmd sbatch squeue scontrol scancel; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
    skip "$tool not installed (Debian: slurm-wlm, munge)"
done
PATH=$PATH:/usr/sbin
[ "$(id -u)" = 0 ] || skip "slurmd runs its jobs as root only here, and this is not root"
list_line=$(grep -m 1 -- "-print0 >photos.list" "$readme" | sed 's/^ *//')
sbatch_line=$(grep -m 1 -- "sbatch --array=" "$readme" | sed 's/^ *//')
[ -n "$list_line" ] || { echo "no line making photos.list in the README"; exit 1; }
[ -n "$sbatch_line" ] || { echo "no sbatch line in the README"; exit 1; }
# shellcheck disable=SC2016  # the variable as the README writes it
[[ $sbatch_line == *'--shard=$SLURM_ARRAY_TASK_ID/'* ]] ||
  { echo "the README's sbatch line shards by no task id"; exit 1; }
[[ $sbatch_line == *" --time="* ]] || { echo "the README's sbatch line has no time limit"; exit 1; }

# shellcheck source=tests/hosts.sh
source "$(dirname "$0")/hosts.sh"
tmp=$(mktemp -d)
trap 'stop_daemons; rm -rf "$tmp"' EXIT
start_slurm "$tmp" || skip "Slurm cannot start here"
mkdir "$tmp/work"
cd "$tmp"

# The pictures, made by the tool itself, and the local batch to compare.
cd work
mkdir photos
"$(dirname "$vandic")/mksample" -w 64 -h 40 -b 24 card24.bmp >/dev/null
"$(dirname "$vandic")/mksample" -w 50 -h 30 -b 8 card8.bmp >/dev/null
for k in $(seq 0 22); do cp card24.bmp "photos/p$k.bmp"; done
cp card8.bmp "photos/it's b.bmp"
printf 'BM' >photos/bad.bmp
rm card24.bmp card8.bmp
eval "$list_line"
# The local batch beside it, over the same names.
mkdir ../local ../local/out
ln -s ../work/photos ../local/photos
status=0
(cd ../local && "$vandic" --out-dir=out --files-from=../work/photos.list --null >list) ||
  status=$?
[ "$status" = 1 ] || { echo "the local batch ended with $status, want 1"; exit 1; }

# The array, its tasks at most a quarter of the node's processors each so
# that several run at once, and the node's whole PATH for the tool.
cpus=$(($(nproc) / 4))
[ "$cpus" -ge 1 ] || cpus=1
submit=${sbatch_line/--cpus-per-task=+([0-9])/--cpus-per-task=$cpus}
PATH=$(dirname "$vandic"):$PATH
submitted=$(eval "$submit")
job=${submitted##* }
[[ $submitted == "Submitted batch job "* && $job == +([0-9]) ]] ||
  { echo "sbatch said: $submitted"; exit 1; }
unfinished() { [ -n "$(squeue -h -j "$job" -o %i 2>/dev/null)" ]; }
finished() { ! unfinished; }
if ! waitfor 120 finished; then
  echo "the array did not end within two minutes:"
  squeue -j "$job"
  scancel "$job" || true
  exit 1
fi

fail=0
shards=${sbatch_line##*--shard=\$SLURM_ARRAY_TASK_ID/}
shards=${shards%%[!0-9]*}
diff -r ../local/out out || { echo "the array's outputs differ from the local batch's"; fail=1; }
# Every input once among the tasks' lists, each task's in the list's order.
for ((t = 0; t < shards; t++)); do
  [ -f "slurm-${job}_$t.out" ] || { echo "no list of task $t"; fail=1; }
done
cat slurm-"${job}"_*.out | grep -v ' converted, ' | sort >tasks.lines
grep -v ' converted, ' ../local/list | sort >local.lines
diff local.lines tasks.lines || { echo "the tasks' lists are not the local batch's lines"; fail=1; }
for ((t = 0; t < shards; t++)); do
  want=$(tr '\0' '\n' <photos.list | awk -v t="$t" -v n="$shards" '(NR - 1) % n == t')
  got=$(grep -v ' converted, ' "slurm-${job}_$t.out" | cut -f 2 || true)
  [ "$want" = "$got" ] || { echo "task $t took other inputs:"; cat "slurm-${job}_$t.out"; fail=1; }
done
# The task with bad.bmp failed (status 1), the others completed.
bad=$(tr '\0' '\n' <photos.list | awk '/bad\.bmp$/ { print NR - 1 }')
for ((t = 0; t < shards; t++)); do
  state=$(scontrol show job "${job}_$t" | grep -o 'JobState=[A-Z]*' | head -n 1)
  want=JobState=COMPLETED
  [ "$t" = $((bad % shards)) ] && want=JobState=FAILED
  [ "$state" = "$want" ] || { echo "task $t: $state, want $want"; fail=1; }
done
exit "$fail"
