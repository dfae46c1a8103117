#!/usr/bin/env bash
# The library's benchmark, run by hand (never by the tests or CI): builds
# Release with the Python module, makes J0's and J2's inputs with the
# project's own generator, and times vandic.quantise of J2's picture in
# memory against the command's J2 less its start-up (J0), and against
# Pillow's quantize with the same palettes (bench/library.py). See
# bench/README.md.
#
#   bench/library.sh
#
# Environment: BUILD (build directory, default build-bench), ROUNDS
# (default 9), PYTHON (a Python with Pillow and numpy; by default the first
# python3 on the PATH that has Pillow, as tools/pillow_python.sh finds it).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
python=${PYTHON:-}
[ -n "$python" ] || python=$(bash tools/pillow_python.sh)
command -v hyperfine >/dev/null || { echo "missing: hyperfine" >&2; exit 1; }
bench_build "-DPython3_EXECUTABLE=$python" -DVANDIC_PYTHON=ON -- vandic mksample vandic_python
bench_workdir
"$bin/mksample" -w 8 -h 8 -b 24 j0.bmp
"$bin/mksample" -w 1024 -h 1024 -b 24 j2.bmp
echo "| figure | median | range |"
echo "|---|---|---|"
"$python" "$src/bench/library.py" "$bin/python" "$vandic" j0.bmp j2.bmp "${ROUNDS:-9}"
