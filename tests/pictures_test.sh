#!/usr/bin/env bash
# The README's pictures are what the tool makes today: tools/pictures.sh is
# run into a temporary directory and every picture's pixels are compared with
# the committed copy's. Exits 77 (skipped) when no converter is installed.
#   pictures_test.sh VANDIC SOURCE_DIR
set -euo pipefail
vandic=$1 src=$2
# Pixels of a PNG file as PPM, with the first decoder found.
if command -v pngtopnm >/dev/null; then
  pixels() { pngtopnm "$1" 2>/dev/null; }
elif [ -x /usr/bin/convert ] && [[ $(/usr/bin/convert -version 2>/dev/null) == *ImageMagick* ]]; then
  pixels() { /usr/bin/convert "$1" -depth 8 ppm:-; }
elif command -v gm >/dev/null; then
  pixels() { gm convert "$1" -depth 8 ppm:-; }
else
  echo "no PNG decoder (netpbm, ImageMagick or GraphicsMagick): skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash "$src/tools/pictures.sh" "$(cd "$(dirname "$vandic")" && pwd)" "$tmp"

fail=0
made=$(cd "$tmp" && ls ./*.png)
[ "$made" = "$(cd "$src/docs" && ls ./*.png)" ] || { echo "pictures made: $made"; fail=1; }
for png in $made; do
  if ! cmp -s <(pixels "$tmp/$png") <(pixels "$src/docs/$png"); then
    echo "docs/${png#./} is not what the tool makes today (run tools/pictures.sh)"
    fail=1
  fi
done
exit "$fail"
