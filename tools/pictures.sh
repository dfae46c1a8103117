#!/usr/bin/env bash
# Regenerates the README's pictures from the shipped sample: the sample
# itself and what the tool makes of it, as PNG copies for display; and the
# same for a grey ramp that mksample writes, and the gallery of palettes
# and methods over a scene it renders. Needs a built tool and sample
# writer (build/vandic, build/mksample) and one general converter: ImageMagick, called as
# /usr/bin/convert (a convert earlier on PATH may be something else),
# GraphicsMagick (gm convert) or netpbm (bmptopnm, pnmtopng).
#   tools/pictures.sh [build-dir [picture-dir]]    (defaults: build, docs)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pics=${2:-docs}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# topng IN.bmp OUT.png, with the first converter found.
if [ -x /usr/bin/convert ] && [[ $(/usr/bin/convert -version 2>/dev/null) == *ImageMagick* ]]; then
  topng() { /usr/bin/convert "$1" -strip "$2"; }
elif command -v gm >/dev/null; then
  topng() { gm convert "$1" +profile '*' "$2"; }
elif command -v bmptopnm >/dev/null && command -v pnmtopng >/dev/null; then
  topng() { bmptopnm "$1" 2>/dev/null | pnmtopng >"$2" 2>/dev/null; }
else
  echo "no converter: install imagemagick, graphicsmagick or netpbm" >&2
  exit 1
fi

# The commands the README shows, picture by picture.
crop=(-l 40 -r 279 -b 0 -t 99 -w 480 -h 200)
"$build/vandic" samples/testcard.bmp "$tmp/testcard-16.bmp" >/dev/null
"$build/vandic" "${crop[@]}" samples/testcard.bmp "$tmp/testcard-crop-default.bmp" >/dev/null
"$build/vandic" "${crop[@]}" -R 0 0 0 -G 0 0 0 -B 0 0 0 \
  samples/testcard.bmp "$tmp/testcard-crop-flat.bmp" >/dev/null
"$build/vandic" "${crop[@]}" -L 96 96 96 -H 160 160 160 -R 8 4 4 -G 8 4 4 -B 8 4 4 \
  samples/testcard.bmp "$tmp/testcard-crop.bmp" >/dev/null
# The grey ramp at its own size: flat where a tone lies within about 15 of
# an output colour, dithered between.
"$build/mksample" -p ramp -w 512 -h 48 "$tmp/ramp.bmp"
"$build/vandic" -w 0 -h 0 "$tmp/ramp.bmp" "$tmp/ramp-16.bmp" >/dev/null
# The gallery: one rendered scene through four palettes under four methods.
"$build/mksample" -p scene -w 240 -h 180 "$tmp/scene.bmp"
gallery=()
for palette in rgbi grey16 acep7 bw; do
  for method in rgbi floyd-steinberg atkinson bayer8; do
    "$build/vandic" -w 0 -h 0 --palette=$palette --dither=$method \
      "$tmp/scene.bmp" "$tmp/scene-$palette-$method.bmp" >/dev/null
    gallery+=("scene-$palette-$method")
  done
done
topng samples/testcard.bmp "$pics/testcard.png"
for name in testcard-16 testcard-crop-default testcard-crop-flat testcard-crop ramp ramp-16 \
  scene "${gallery[@]}"; do
  topng "$tmp/$name.bmp" "$pics/$name.png"
done
