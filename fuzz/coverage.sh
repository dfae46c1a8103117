#!/usr/bin/env bash
# Line and branch coverage of the tool's code (every room: picture/,
# bitmap/, png/, jpeg/, gif/, webp/, pnm/, convert/, files/, vandic/)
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
# Every source file of the tool, the ones no input reaches at 0 %. llvm-cov
# leaves out the files the target holds no code of (the program entry,
# which the target replaces, and headers of declarations alone); they are
# named after the table.
sources=()
for f in picture/* bitmap/* png/* jpeg/* gif/* webp/* pnm/* convert/* files/* vandic/*; do
  case $f in *_test.cpp) ;; *.cpp | *.h) sources+=("$f") ;; esac
done
report=$("llvm-cov-$v" report build-cov/run_fuzzer -instr-profile=build-cov/corpus.profdata \
  "${sources[@]}")
printf '%s\n' "$report"
absent=()
for f in "${sources[@]}"; do
  grep -q "^$f " <<<"$report" || absent+=("$f")
done
[ "${#absent[@]}" -eq 0 ] || echo "no code in run_fuzzer: ${absent[*]}"
