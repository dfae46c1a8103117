#!/usr/bin/env bash
# Prints the path of the first python3 on the PATH that can import Pillow,
# the interpreter the build, CI and the benchmark all use; fails, saying so
# on standard error, when no python3 on the PATH has it.
#   tools/pillow_python.sh
set -uf  # no globbing: PATH entries are taken as they are
IFS=:
for dir in $PATH; do
  [ -n "$dir" ] || continue
  if [ -x "$dir/python3" ] && "$dir/python3" -c 'import PIL' 2>/dev/null; then
    printf '%s\n' "$dir/python3"
    exit 0
  fi
done
echo "no python3 on the PATH has Pillow (Debian: python3-pil)" >&2
exit 1
