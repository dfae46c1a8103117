#!/usr/bin/env bash
# The README's batch line, run for real: inputs with blanks and quotes in
# their names, one of them cut short, converted in parallel. The outputs and
# reports must be those of the same runs made one after another, the inputs
# untouched, and nothing else written.
#   batch_test.sh VANDIC SAMPLE
set -euo pipefail
vandic=$1 sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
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
(cd one && mkdir -p out && find photos -maxdepth 1 -name '*.bmp' -print0 | xargs -0 -n 1 -P 1 sh -c 'vandic "$1" "out/${1##*/}" > "out/${1##*/}.log"' sh) && s1=0 || s1=$?
(cd many && mkdir -p out && find photos -maxdepth 1 -name '*.bmp' -print0 | xargs -0 -n 1 -P "$(nproc)" sh -c 'vandic "$1" "out/${1##*/}" > "out/${1##*/}.log"' sh) && s2=0 || s2=$?

fail=0
# The cut-short input fails alone (status 1, so xargs says 123).
[ "$s1" = 123 ] && [ "$s2" = 123 ] || { echo "xargs statuses $s1 and $s2, want 123"; fail=1; }
grep -q 'cannot read file: photos/cut short.bmp' "many/out/cut short.bmp.log" || fail=1
# The README's way of naming the failed runs finds just that one.
failed=$(cd many && grep -lE 'cannot|must|bmWidth too|same file' out/*.log)
[ "$failed" = "out/cut short.bmp.log" ] || { echo "failed runs found: $failed"; fail=1; }
[ "$(ls many/out | wc -l)" = 10 ] || { echo "outputs:"; ls -l many/out; fail=1; }
diff -r one/out many/out || { echo "parallel runs differ from single runs"; fail=1; }
diff -r src/photos many/photos || { echo "inputs changed"; fail=1; }
[ -z "$(cd many && find . -type f ! -path './photos/*' ! -path './out/*')" ] ||
  { echo "stray files"; fail=1; }
for f in many/out/*.bmp; do
  [ "$f" = "many/out/cut short.bmp" ] && continue
  tail -c 20 "$f.log" | grep -q 'line 479 (' || { echo "$f: no last progress line"; fail=1; }
done
exit "$fail"
