#!/usr/bin/env bash
# Line and branch coverage of the tool's code (bitmap/, convert/, vandic/)
# reached by running every input of a fuzz corpus once, with clang's
# source-based coverage.
#
#   fuzz/coverage.sh <corpus directory>...
set -euo pipefail
[ "$#" -gt 0 ] || { echo "usage: fuzz/coverage.sh <corpus directory>..." >&2; exit 2; }
corpora=()
for d in "$@"; do corpora+=("$(cd "$d" && pwd)"); done
cd "$(dirname "$0")/.."
v=$(clang++ -dumpversion | cut -d. -f1)
cmake -S . -B build-cov -DCMAKE_CXX_COMPILER=clang++ -DVANDIC_FUZZ=ON -DVANDIC_COVERAGE=ON \
  -DVANDIC_TESTS=OFF >/dev/null
cmake --build build-cov -j "$(nproc)" --target run_fuzzer >/dev/null
rm -f build-cov/*.profraw
LLVM_PROFILE_FILE="$PWD/build-cov/corpus-%p.profraw" build-cov/run_fuzzer -runs=0 \
  "${corpora[@]}" 2>/dev/null
"llvm-profdata-$v" merge -sparse build-cov/corpus-*.profraw -o build-cov/corpus.profdata
"llvm-cov-$v" report build-cov/run_fuzzer -instr-profile=build-cov/corpus.profdata \
  bitmap/bitmap.cpp bitmap/bitmap.h bitmap/bytes.h bitmap/input.cpp bitmap/input.h \
  convert/geometry.cpp convert/geometry.h \
  convert/quantise.cpp convert/quantise.h vandic/options.cpp vandic/run.cpp vandic/status.cpp
