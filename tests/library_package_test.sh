#!/usr/bin/env bash
# The installed library used as another project uses it: the build
# installed into a fresh temporary prefix, the README's C example (its
# ```c block) and its CMake file (its ```cmake block) built there against
# the installed package, once with vandic::vandic (shared) and once with
# vandic::vandic_static, with a main of the test's own that gives the
# example the pixels of a bitmap; the indices it writes are the command's
# for that bitmap. With a Python (the fourth argument, empty where the
# build has no module), the installed module imports from the prefix and
# converts the same pixels alike.
#   library_package_test.sh CMAKE BUILD_DIR README [PYTHON]
set -euo pipefail
cmake=$1 build=$(cd "$2" && pwd) readme=$3 python=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null

# The README's blocks under its "C and other languages" section.
block() {
  awk -v lang="$1" '/^## C and other languages/ { on = 1; next }
                    on && /^## / { exit }
                    on && $0 == "```" lang { take = 1; next }
                    take && /^```/ { exit }
                    take { print }' "$readme"
}
mkdir "$tmp/frame"
block c >"$tmp/frame/frame.c"
block cmake >"$tmp/frame/CMakeLists.txt"
grep -q 'to_panel' "$tmp/frame/frame.c" || { echo "no C example with to_panel in $readme"; exit 1; }
grep -q 'find_package(vandic' "$tmp/frame/CMakeLists.txt" || { echo "no find_package in $readme"; exit 1; }

# The test's main: a 24-bit bitmap of the 26-byte layout (as mksample
# writes it) read into RGB rows, top row first, and given to to_panel.
cat >>"$tmp/frame/frame.c" <<'EOF'

#include <stdlib.h>

int main(int argc, char **argv) {
  FILE *f = fopen(argv[1], "rb");
  unsigned char head[26];
  if (argc != 2 || f == NULL || fread(head, 1, 26, f) != 26) return 2;
  const unsigned width = head[18] | head[19] << 8, height = head[20] | head[21] << 8;
  const size_t line = (3 * (size_t)width + 3) / 4 * 4;
  unsigned char *bgr = malloc(line * height), *rgb = malloc(3 * (size_t)width * height);
  if (bgr == NULL || rgb == NULL || fread(bgr, line, height, f) != height) return 2;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      for (unsigned c = 0; c < 3; ++c)
        rgb[3 * ((size_t)y * width + x) + c] = bgr[(height - 1 - y) * line + 3 * x + 2 - c];
  return to_panel(rgb, width, height, stdout) ? 0 : 1;
}
EOF

fail=0
"$build/mksample" -w 320 -h 200 -b 24 "$tmp/card.bmp"
"$build/vandic" --palette=acep7 -w 800 -h 480 --format=raw --bits=8 "$tmp/card.bmp" \
  "$tmp/want.raw" >/dev/null
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
for target in vandic::vandic vandic::vandic_static; do
  dir=$tmp/build-${target#vandic::}
  cp -r "$tmp/frame" "$dir.src"
  if [ "$target" = vandic::vandic_static ]; then
    # The static library needs the C++ runtime at the link.
    sed -i 's/^project(\(.*\) C)$/project(\1 C CXX)/; s/vandic::vandic)/vandic::vandic_static)/' \
      "$dir.src/CMakeLists.txt"
    grep -q 'vandic::vandic_static' "$dir.src/CMakeLists.txt" || { echo "cannot make $target's"; fail=1; continue; }
  fi
  if ! "$cmake" -S "$dir.src" -B "$dir" "${generator[@]}" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
         >"$tmp/log" 2>&1 || ! "$cmake" --build "$dir" >>"$tmp/log" 2>&1; then
    echo "the README's example does not build with $target:"
    cat "$tmp/log"
    fail=1
    continue
  fi
  "$dir/frame" "$tmp/card.bmp" >"$tmp/got.raw" || { echo "$target: the example failed"; fail=1; }
  cmp "$tmp/want.raw" "$tmp/got.raw" || { echo "$target: the example's indices differ"; fail=1; }
done

if [ -n "$python" ]; then
  site=$(cd "$tmp/prefix" && find . -name 'vandic.*.so' -path '*site-packages*' -printf '%h\n')
  [ -n "$site" ] || { echo "no Python module installed"; exit 1; }
  PYTHONPATH="$tmp/prefix/$site" "$python" - "$tmp" <<'EOF' || fail=1
import sys
import vandic
d = sys.argv[1]
assert vandic.__file__.startswith(d), vandic.__file__
with open(d + "/card.bmp", "rb") as f:
    data = f.read()
w, h = int.from_bytes(data[18:20], "little"), int.from_bytes(data[20:22], "little")
line = (3 * w + 3) // 4 * 4
rows = [data[26 + (h - 1 - y) * line:26 + (h - 1 - y) * line + 3 * w] for y in range(h)]
rgb = bytes(b for row in rows for i in range(0, 3 * w, 3) for b in (row[i + 2], row[i + 1], row[i]))
try:
    import numpy as np
except ImportError:
    print("numpy not installed: the module was imported, not used")
    sys.exit(0)
indices, colours = vandic.quantise(np.frombuffer(rgb, np.uint8).reshape(h, w, 3),
                                   palette="acep7", w=800, h=480)
with open(d + "/want.raw", "rb") as f:
    assert indices.tobytes() == f.read(), "the installed module's indices differ"
EOF
fi
exit "$fail"
