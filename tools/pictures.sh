#!/usr/bin/env bash
# Regenerates the README's pictures from the shipped sample: the sample
# itself and what the tool makes of it, as PNG copies for display. Needs a
# built tool (build/vandic) and ImageMagick's convert.
#   tools/pictures.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/vandic" samples/testcard.bmp "$tmp/testcard-16.bmp" >/dev/null
"$build/vandic" -l 40 -r 279 -b 0 -t 99 -w 480 -h 200 -L 96 96 96 -H 160 160 160 \
  -R 8 4 4 -G 8 4 4 -B 8 4 4 samples/testcard.bmp "$tmp/testcard-crop.bmp" >/dev/null
convert samples/testcard.bmp -strip docs/testcard.png
convert "$tmp/testcard-16.bmp" -strip docs/testcard-16.png
convert "$tmp/testcard-crop.bmp" -strip docs/testcard-crop.png
