#!/usr/bin/env bash
# Builds the Debian package into a temporary directory and checks it: its
# name and version, that it holds just the tool and its manual page, that it
# depends on nothing beyond the C and C++ runtimes and the picture
# libraries (libspng, libjpeg-turbo, giflib, libwebp and its demuxer), and
# that the packed tool runs. Exits
# 77 (skipped) without dpkg-deb.
#   package_test.sh CPACK BUILD_DIR VERSION [ARCHITECTURE [EMULATOR...]]
# ARCHITECTURE: the package's (by default the machine's); in a cross build
# EMULATOR is the command that runs the packed tool.
set -euo pipefail
cpack=$1 build=$2 version=$3
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed: skipped"; exit 77; }
architecture=${4:-$(dpkg --print-architecture)}
emulator=("${@:5}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; exit 1; }

fail=0
deb=$tmp/vandic_${version}-1_$architecture.deb
[ -f "$deb" ] || { echo "no package $deb:"; ls "$tmp"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = vandic ] || fail=1
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail=1
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail=1
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail=1
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail=1

depends=$(dpkg-deb -f "$deb" Depends)
for dep in $(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g'); do
  case $dep in
    libc6 | libstdc++6 | libgcc-s1 | libspng0 | libjpeg62-turbo | libgif7 | libwebp7 | \
      libwebpdemux2) ;;
    *) echo "unexpected dependency: $dep (Depends: $depends)"; fail=1 ;;
  esac
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
want="./usr/bin/vandic ./usr/share/man/man1/vandic.1 "
[ "$files" = "$want" ] || { echo "packed: $files; want: $want"; fail=1; }

dpkg-deb -x "$deb" "$tmp/root"
status=0
"${emulator[@]}" "$tmp/root/usr/bin/vandic" >/dev/null || status=$?
[ "$status" = 1 ] || { echo "packed tool, no arguments: status $status"; fail=1; }
[ "$fail" = 0 ] || dpkg-deb -I "$deb"
exit "$fail"
