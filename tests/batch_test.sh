#!/usr/bin/env bash
# The README's batch line, run for real: inputs with blanks and quotes in
# their names, one of them cut short, converted in parallel. The outputs and
# reports must be those of the same runs made one after another, each report
# ending with its run's status, no output of a failed run left, the inputs
# untouched, and nothing else written (no temporary file either). A run
# that ends with 255 and prints nothing is named as failed too, leaves the
# output's name as it was, and the batch goes on past it.
#   batch_test.sh VANDIC SAMPLE
set -euo pipefail
vandic=$1 sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# The batch line as the README gives it (the sample sits in samples/).
line=$(grep -m 1 -- "-print0 | xargs -0 -n 1" "$(dirname "$sample")/../README.md" | sed 's/^ *//')
[ -n "$line" ] || { echo "no batch line in the README"; exit 1; }
# The words as they stand in the line, not expanded:
# shellcheck disable=SC2016
nproc_words='-P "$(nproc)"'
PATH=$(cd "$(dirname "$vandic")" && pwd):$PATH
export PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/src/photos"
cd "$tmp/src/photos"
cp "$sample" "test card.bmp"
vandic -w 300 -h 200 "test card.bmp" "four bit.bmp" >/dev/null
vandic -l 40 -r 279 -b 0 -t 99 -w 90 -h 70 "test card.bmp" "it's a crop.bmp" >/dev/null
vandic -w 0 -h 0 -L 96 96 96 "four bit.bmp" "two  blanks.bmp" >/dev/null
head -c 5000 "test card.bmp" >"cut short.bmp"
cd "$tmp"
cp -R src one && cp -R src many

# One run at a time, then the README's line as it stands there.
(cd one && eval "${line/"$nproc_words"/-P 1}") && s1=0 || s1=$?
(cd many && eval "$line") && s2=0 || s2=$?

fail=0
# The cut-short input fails alone (status 1, so xargs says 123).
[ "$s1" = 123 ] && [ "$s2" = 123 ] || { echo "xargs statuses $s1 and $s2, want 123"; fail=1; }
grep -q 'cannot read file: photos/cut short.bmp' "many/out/cut short.bmp.log" || fail=1
# Each report ends with its run's status; the failed run left no output.
for f in many/out/*.log; do
  want=0
  [ "$f" = "many/out/cut short.bmp.log" ] && want=1
  [ "$(tail -n 1 "$f")" = "status $want" ] || { echo "$f: does not end with status $want"; fail=1; }
done
[ ! -e "many/out/cut short.bmp" ] || { echo "the failed run's output stayed"; fail=1; }
# The README's way of naming the failed runs finds just that one.
failed=$(cd many && grep -Lx 'status 0' out/*.log)
[ "$failed" = "out/cut short.bmp.log" ] || { echo "failed runs found: $failed"; fail=1; }
[ "$(ls many/out | wc -l)" = 9 ] || { echo "outputs:"; ls -l many/out; fail=1; }
diff -r one/out many/out || { echo "parallel runs differ from single runs"; fail=1; }
diff -r src/photos many/photos || { echo "inputs changed"; fail=1; }
[ -z "$(cd many && find . -type f ! -path './photos/*' ! -path './out/*')" ] ||
  { echo "stray files"; fail=1; }
[ -z "$(find one many -name '.vandic-*.tmp')" ] || { echo "temporary files left"; fail=1; }
for f in many/out/*.bmp; do
  [ "$f" = "many/out/cut short.bmp" ] && continue
  [[ $(tail -c 30 "$f.log") == *'line 479 ('* ]] || { echo "$f: no last progress line"; fail=1; }
done

# Runs that print nothing and end with 255 (an output small enough to be
# held in its buffer to the end cannot be closed on a full device), in a
# batch of their own, one run at a time, with options added as the README
# says. Of two such runs one comes before another run, whatever the order
# find takes, so a batch that stops at a 255 is seen.
mkdir -p full/photos full/out
cp src/photos/*.bmp full/photos/ && rm "full/photos/cut short.bmp"
ln -s /dev/full "full/out/test card.bmp"
ln -s /dev/full "full/out/four bit.bmp"
small=${line/"$nproc_words"/-P 1}
small=${small/vandic /vandic -w 100 -h 100 }
(cd full && eval "$small") && s3=0 || s3=$?
[ "$s3" = 123 ] || { echo "xargs status $s3 with runs ending in 255, want 123"; fail=1; }
for f in "test card.bmp" "four bit.bmp"; do
  [ "$(tail -n 1 "full/out/$f.log" 2>/dev/null)" = "status 255" ] || { echo "$f: no status 255"; fail=1; }
  [ "$(readlink "full/out/$f")" = /dev/full ] || { echo "$f: the output's name changed"; fail=1; }
done
[ "$(ls full/out | wc -l)" = 8 ] || { echo "the batch stopped at a 255:"; ls -l full/out; fail=1; }
failed=$(cd full && grep -Lx 'status 0' out/*.log)
[ "$failed" = "out/four bit.bmp.log
out/test card.bmp.log" ] || { echo "failed runs found: $failed"; fail=1; }
exit "$fail"
