#!/usr/bin/env bash
# How the tool shares the standard streams with its files, through the real
# binary: an output that is standard output's file is refused, closed
# standard streams take nothing from the run, a report that cannot be
# written fails the run without stopping the conversion, a reader that goes
# away is a write error, and a small stack is enough.
#   streams_test.sh VANDIC SAMPLE
# The table's commands are expanded by the shell that runs them:
# shellcheck disable=SC2016
set -euo pipefail
V=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
export V
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 65535 lines of 32 bytes: a 2 MB picture and a 110 KB report, each more
# than a pipe holds (64 KB, 16 pages of 4 KB) plus the stream's buffer (the
# picture's 64 KB, standard output's one page), so a write to a pipe whose
# reader has gone is certain to fail, whenever the reader goes. Where pages
# are larger a pipe holds the whole report, so the row with `head` runs only
# with 4 KB pages; the row through a FIFO that has lost its reader fails on
# the first write everywhere.
export A="-w 64 -h 65535"
cd "$tmp"
cp "$sample" in.bmp
# shellcheck disable=SC2086
"$V" $A in.bmp ref.bmp >ref.log
reflog=$(cat ref.log; printf x) reflog=${reflog%x}

# The report of that run with the output named $1, or its part up to the
# output header followed by the refusal (what a refused run prints).
reports() { printf '%s' "${reflog//structure for ref.bmp:/structure for $1:}"; }
refused() {
  local r
  r=$(reports "$1")
  printf '%s' "${r%%line 0 (0)*}"
  printf 'output is the same file as standard output: %s\n' "$1"
}

fail=0
# Checks, each a word: picture:F (F is the picture of a normal run),
# reports:F:NAME (F is its whole report, the output named NAME),
# refused:F:NAME (F is the report up to the refusal, and no picture),
# prefix:F:NAME (F is the start of that report), ends:F:TEXT (F's last
# line is TEXT).
check() {
  local kind file arg
  IFS=: read -r kind file arg <<<"$1"
  case $kind in
    picture) cmp -s "$file" ../ref.bmp ;;
    reports) cmp -s "$file" <(reports "$arg") ;;
    refused) cmp -s "$file" <(refused "$arg") ;;
    prefix) [ -s "$file" ] && cmp -s "$file" <(reports "$arg" | head -c "$(stat -c %s "$file")") ;;
    ends) cmp -s <(tail -c $((${#arg} + 1)) "$file") <(printf '%s\n' "$arg") ;;
  esac
}

n=0
row() {
  local name=$1 want_status=$2 want_err=$3 command=$4 status
  shift 4
  n=$((n + 1))
  mkdir "case$n" && cp in.bmp "case$n/"
  (cd "case$n" && bash -o pipefail -c "$command" 2>err) && status=0 || status=$?
  local err
  err=$(cat "case$n/err")
  [ "$status" = "$want_status" ] || { echo "$name: status $status, want $want_status"; fail=1; }
  [ "$err" = "$want_err" ] || { echo "$name: standard error '$err', want '$want_err'"; fail=1; }
  local c
  for c in "$@"; do
    (cd "case$n" && check "$c") || { echo "$name: $c does not hold"; fail=1; }
  done
}

lost='cannot write standard output'
# Each command runs in a directory of its own holding in.bmp, under
# bash -o pipefail (a pipeline's status is the tool's), where $V and $A expand.
#   case                                        status stderr  command                                            checks
row 'output /dev/stdout, stdout a file'          1 ''     '$V $A in.bmp /dev/stdout >so'                      refused:so:/dev/stdout
row 'output the file stdout writes to'           1 ''     '$V $A in.bmp out.bmp >out.bmp'                     refused:out.bmp:out.bmp
row 'output /dev/stdout, stdout a pipe'          1 ''     '$V $A in.bmp /dev/stdout | cat >so'                refused:so:/dev/stdout
row 'output /dev/null, stdout /dev/null'         0 ''     '$V $A in.bmp /dev/null >/dev/null'
row 'output /dev/stdout, stdout /dev/null'       0 ''     '$V $A in.bmp /dev/stdout >/dev/null'
row 'picture down a pipe'                        0 ''     '$V $A in.bmp /dev/fd/3 3>&1 >so | cat >piped.bmp'  picture:piped.bmp reports:so:/dev/fd/3
row 'stdin closed'                               0 ''     '$V $A in.bmp out.bmp <&- >so'                      picture:out.bmp reports:so:out.bmp
row 'stdin and stdout closed'                    0 ''     '$V $A in.bmp out.bmp <&- >&-'                      picture:out.bmp
row 'stdin, stdout and stderr closed'            0 ''     '$V $A in.bmp out.bmp <&- >&- 2>&-'                 picture:out.bmp
row 'conversion, stdout /dev/full'               1 "$lost" '$V $A in.bmp out.bmp >/dev/full'                  picture:out.bmp
row 'inspection, stdout /dev/full'               1 "$lost" '$V $A in.bmp >/dev/full'
[ "$(getconf PAGESIZE)" != 4096 ] ||
row 'report reader goes away'                    1 "$lost" '$V $A in.bmp out.bmp | head -c 100 >so'           picture:out.bmp prefix:so:out.bmp
row 'report reader gone before the run'          1 "$lost" 'mkfifo p && exec 5<>p 6>p 5<&- && $V $A in.bmp out.bmp >&6' picture:out.bmp
# The system's reason for the failed write, then the lost report.
broken='vandic: /dev/fd/3: Broken pipe'
row 'picture reader goes away'                   1 "$broken" '$V $A in.bmp /dev/fd/3 3>&1 >so | true'         'ends:so:cannot write file: /dev/fd/3'
row 'picture reader goes away, stdout /dev/full' 1 "$broken"$'\n'"$lost" '$V $A in.bmp /dev/fd/3 3>&1 >/dev/full | true'
row 'a 256 KB stack'                             0 ''     'ulimit -s 256 && $V $A in.bmp out.bmp >so'         picture:out.bmp reports:so:out.bmp

# The README's pipe to netpbm, where netpbm is installed.
if command -v bmptopnm >/dev/null && command -v pnmtopng >/dev/null && command -v pngtopnm >/dev/null; then
  "$V" in.bmp /dev/fd/3 3>&1 >/dev/null 2>err | bmptopnm 2>/dev/null | pnmtopng >out.png 2>/dev/null ||
    { echo "README pipe to netpbm failed: $(cat err)"; fail=1; }
  "$V" in.bmp direct.bmp >/dev/null
  cmp -s <(pngtopnm out.png) <(bmptopnm direct.bmp 2>/dev/null) ||
    { echo "README pipe to netpbm: another picture"; fail=1; }
fi
exit "$fail"
