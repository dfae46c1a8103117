#!/usr/bin/env bash
# Builds the Debian package into a temporary directory and checks it: its
# name and version, that it holds just the tool and its manual page, that it
# depends on nothing beyond the C and C++ runtimes and the picture
# libraries (libspng, libjpeg-turbo, giflib, libwebp and its demuxer), that
# it names the package of every library the tool loads (SONAME ..., which
# the tool is not linked to, so that dpkg-shlibdeps cannot see them: the
# package that holds each on this system, as dpkg -S finds it), and that
# the packed tool runs, needing none of them to start. Exits 77 (skipped)
# without dpkg-deb.
#   package_test.sh CPACK BUILD_DIR VERSION ARCHITECTURE [SONAME ...] [-- EMULATOR...]
# ARCHITECTURE: the package's, or - for the machine's; in a cross build
# EMULATOR is the command that runs the packed tool.
set -euo pipefail
cpack=$1 build=$2 version=$3 architecture=$4
shift 4
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed: skipped"; exit 77; }
[ "$architecture" != - ] || architecture=$(dpkg --print-architecture)
sonames=() emulator=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do sonames+=("$1"); shift; done
[ $# -eq 0 ] || emulator=("${@:2}")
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

names=" $(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ')"
# Read from a file, never through a pipe that awk may stop reading early:
# under pipefail the writer would fail.
/sbin/ldconfig -p >"$tmp/ldconfig"
for soname in "${sonames[@]}"; do
  path=$(awk -v s="$soname" '$1 == s && !found { print $NF; found = 1 }' "$tmp/ldconfig")
  [ -n "$path" ] || { echo "$soname: not known to ldconfig"; fail=1; continue; }
  owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null) ||
    { echo "$soname ($path): no package holds it"; fail=1; continue; }
  package=${owner%%:*}
  case $names in
    *" $package "*) ;;
    *) echo "$soname is loaded, and its package $package is not in Depends: $depends"; fail=1 ;;
  esac
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
want="./usr/bin/vandic ./usr/share/man/man1/vandic.1 "
[ "$files" = "$want" ] || { echo "packed: $files; want: $want"; fail=1; }

dpkg-deb -x "$deb" "$tmp/root"
status=0
"${emulator[@]}" "$tmp/root/usr/bin/vandic" >/dev/null || status=$?
[ "$status" = 1 ] || { echo "packed tool, no arguments: status $status"; fail=1; }
# Linked to none of the libraries it loads (readelf reads the tool of any
# architecture).
needed=$(readelf -d "$tmp/root/usr/bin/vandic" | grep NEEDED || true)
for soname in "${sonames[@]}"; do
  case $needed in
    *"$soname"*) echo "the packed tool is linked to $soname:"; echo "$needed"; fail=1 ;;
  esac
done
[ "$fail" = 0 ] || dpkg-deb -I "$deb"
exit "$fail"
