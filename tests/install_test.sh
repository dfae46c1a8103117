#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix: exactly the tool and its
# manual page arrive, with the library, its header and its package files
# (and the Python module where it is built), the installed tool converts
# the sample as the built one does, and the installed page renders with man
# (when man is there). tests/library_package_test.sh uses the library.
#   install_test.sh CMAKE BUILD_DIR VANDIC SAMPLE [EMULATOR...]
# In a cross build EMULATOR is the command that runs the installed tool.
set -euo pipefail
abs() { printf '%s/%s\n' "$(cd "$(dirname "$1")" && pwd)" "$(basename "$1")"; }
cmake=$1 build=$2 vandic=$(abs "$3") sample=$(abs "$4")
emulator=("${@:5}")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail=0
# The package file of the build's type named as CONFIG, the Python module
# (where the build has one) as MODULE; the shared library's names are links.
files=$(cd "$prefix" && find . -type f | sort |
        sed 's/vandicTargets-[a-z]*\.cmake$/vandicTargets-CONFIG.cmake/;
             s|^\./lib/python3\.[0-9]*/site-packages/vandic\.[^/]*\.so$|MODULE|' |
        grep -v '^MODULE$' | tr '\n' ' ')
want="./bin/vandic ./include/vandic/vandic.h ./lib/cmake/vandic/vandicConfig.cmake \
./lib/cmake/vandic/vandicConfigVersion.cmake ./lib/cmake/vandic/vandicTargets-CONFIG.cmake \
./lib/cmake/vandic/vandicTargets.cmake ./lib/libvandic.a ./lib/libvandic.so.1.0.0 \
./share/man/man1/vandic.1 "
[ "$files" = "$want" ] || { echo "installed: $files; want: $want"; fail=1; }
for link in libvandic.so libvandic.so.1; do
  [ "$(readlink "$prefix/lib/$link")" != "" ] || { echo "no link lib/$link"; fail=1; }
done

# Usage text and status 1 with no arguments.
status=0
"${emulator[@]}" "$prefix/bin/vandic" >"$prefix/usage" || status=$?
[ "$status" = 1 ] || { echo "no arguments: status $status"; fail=1; }
grep -q '^usage: vandic ' "$prefix/usage" || { echo "no usage text"; fail=1; }

# The same conversion, byte for byte, and the same report.
"$vandic" -w 200 -h 100 "$sample" "$prefix/built.bmp" >"$prefix/built.txt"
(cd "$prefix" && "${emulator[@]}" bin/vandic -w 200 -h 100 "$sample" installed.bmp >installed.txt)
cmp "$prefix/built.bmp" "$prefix/installed.bmp" || fail=1
sed 's/installed.bmp/OUT/' "$prefix/installed.txt" >"$prefix/a"
sed "s|$prefix/built.bmp|OUT|" "$prefix/built.txt" >"$prefix/b"
cmp "$prefix/a" "$prefix/b" || { echo "reports differ"; fail=1; }

if command -v man >/dev/null && command -v groff >/dev/null; then
  LC_ALL=C MANWIDTH=80 man -l "$prefix/share/man/man1/vandic.1" >"$prefix/page" 2>"$prefix/err" || fail=1
  [ ! -s "$prefix/err" ] || { cat "$prefix/err"; fail=1; }
  grep -q '^NAME' "$prefix/page" || { echo "installed page does not render"; fail=1; }
else
  echo "man or groff not installed: the installed page was not rendered"
fi
exit "$fail"
