#!/usr/bin/env bash
# The README's benchmark table in one run, by hand (never by the tests or
# CI): bench/run.sh's jobs (J0 to J14 and JA, each beside the bare I/O and
# every peer installed), bench/pictures.sh's P1 to P3 and bench/batch.sh's
# B1, B2 and B4, one after another on the same Release build, with the
# commit and the load average at the start and at the end. The scripts'
# environment (RUNS, ROUNDS, PEERS, ...) passes through to each.
#
#   bench/table.sh
set -euo pipefail
here=$(dirname "$0")
echo "commit $(git -C "$here" rev-parse --short HEAD), $(date -u '+%Y-%m-%d %H:%M UTC')," \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
bash "$here/run.sh" time J0 J1 J2 J3 J4 J5 J6 J7 J8 J9 J10 J11 J12 J13 J14 JA
echo
bash "$here/pictures.sh" P1 P2 P3
echo
bash "$here/batch.sh" B1 B2 B4
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
