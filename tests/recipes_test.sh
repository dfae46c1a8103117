#!/usr/bin/env bash
# The README's recipes for panels, run over a photo of the test's own: a
# JPEG of the scene mksample renders, stored on its side with the EXIF
# orientation 6, as a phone stores a portrait photo (ImageMagick writes the
# JPEG, the test its APP1 segment: big-endian TIFF, one entry). Each line must end with status 0 and write the raw file of its
# size. Lines that need --max-width (outputs wider than 1024) run as they
# are where the tool has it, and otherwise at half their size without it.
# Exits 77 (skipped) where ImageMagick is missing or the build reads no
# JPEG.
#   recipes_test.sh VANDIC MKSAMPLE README
set -euo pipefail
vandic=$1 mksample=$2 readme=$3
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "ImageMagick is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
"$mksample" -p scene -w 400 -h 300 scene.bmp >/dev/null
"$convert" scene.bmp -rotate 90 -quality 90 stored.jpg
{
  head -c 2 stored.jpg
  printf '\377\341\000\042Exif\000\000MM\000\052\000\000\000\010'
  printf '\000\001\001\022\000\003\000\000\000\001\000\006\000\000\000\000\000\000'
  tail -c +3 stored.jpg
} >photo.jpg
out=$("$vandic" photo.jpg 2>&1 || true)
case $out in
  *"JPEG pictures are not read by this build"*) echo "no JPEG in this build: skipped"; exit 77 ;;
  *"orientation  6"*) ;;
  *) echo "the photo is not turned by its EXIF:"; printf '%s\n' "$out"; exit 1 ;;
esac
wide=0
"$vandic" --help | grep -q -- '--max-width' && wide=1
# The section's lines, from its heading to the next one.
mapfile -t lines < <(awk '/^### Recipes for panels/ { on = 1; next } /^#/ { on = 0 } on && /^    vandic / { sub(/^    /, ""); print }' "$readme")
[ ${#lines[@]} -ge 3 ] || { echo "the README has ${#lines[@]} recipe lines, not 3"; exit 1; }
fail=0
for line in "${lines[@]}"; do
  read -ra words <<<"$line"
  args=() w=0 h=0 half=0
  for word in "${words[@]:1}"; do
    case $word in --max-width=*) [ $wide = 1 ] || { half=1; continue; } ;; esac
    args+=("$word")
  done
  for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
      -w) ((half)) && args[i + 1]=$((args[i + 1] / 2)); w=${args[i + 1]} ;;
      -h) ((half)) && args[i + 1]=$((args[i + 1] / 2)); h=${args[i + 1]} ;;
    esac
  done
  output=${args[-1]}
  rm -f "$output"
  if ! "$vandic" "${args[@]}" >log 2>&1; then
    echo "failed: vandic ${args[*]}"; tail -3 log; fail=1; continue
  fi
  # Every palette here takes 4 bits a pixel: two to a byte, lines padded
  # to a byte.
  want=$(((w * 4 + 7) / 8 * h))
  got=$(stat -c %s "$output")
  [ "$got" = "$want" ] || { echo "vandic ${args[*]}: $got bytes, not $want"; fail=1; }
  grep -q "desired width too large" log && { echo "vandic ${args[*]}: the width was corrected"; fail=1; }
  echo "ran: vandic ${args[*]}"
done
exit $fail
