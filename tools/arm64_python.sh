#!/usr/bin/env bash
# Makes in DIR a Python for the AArch64 cross build's Python module: Debian's
# python3 of the arm64 architecture with its headers, numpy and Pillow, and
# DIR/python3, a program of this machine that runs it under qemu-user. apt
# picks the packages and all they depend on for a bare arm64 system and
# downloads them, with a state of its own in DIR/apt (this machine's sources
# and keys, so Debian's signatures are checked as for any install), and
# each is unpacked into DIR/root. Nothing is installed on this machine and
# no package script runs, so any user can run this; it needs only apt's
# sources to be reachable. Prints the path of DIR/python3; when DIR already
# holds a working one, only prints it.
#   tools/arm64_python.sh DIR
# The cross build takes it as -DVANDIC_TARGET_PYTHON=DIR/python3.
set -euo pipefail
if [ "$#" -ne 1 ]; then
  echo "usage: tools/arm64_python.sh DIR" >&2
  exit 2
fi
packages="python3 python3-numpy python3-pil libpython3-dev"
mkdir -p "$1"
dir=$(cd "$1" && pwd -P)
python=$dir/python3
works() {
  "$python" -c 'import numpy, PIL.Image, sysconfig' >/dev/null 2>&1
}
if [ -x "$python" ] && [ "$(cat "$dir/packages" 2>/dev/null)" = "$packages" ] && works; then
  printf '%s\n' "$python"
  exit 0
fi
if ! command -v qemu-aarch64 >/dev/null; then
  echo "arm64 Python: qemu-aarch64 is not installed (Debian: qemu-user)" >&2
  exit 1
fi

# The program and the stamp go first and come back last, so that a run cut
# short leaves nothing that looks done.
rm -rf "$python" "$dir/packages" "$dir/apt" "$dir/root"
state=$dir/apt
mkdir -p "$state/cache/archives/partial" "$state/lists/partial" "$dir/root"
: >"$state/status"  # nothing installed: apt brings every dependency
apt=(apt-get -q -o APT::Architecture=arm64 -o APT::Architectures=arm64
     -o Dir::State="$state" -o Dir::State::status="$state/status" -o Dir::Cache="$state/cache")
# As root apt downloads as its own user, who may not reach DIR (under
# /root, say): the download then runs as root, as apt would do after a
# warning.
[ "$(id -u)" != 0 ] || apt+=(-o APT::Sandbox::User=root)
if ! "${apt[@]}" update >&2 ||
   ! "${apt[@]}" install -y --download-only --no-install-recommends $packages >&2; then
  echo "arm64 Python: apt could not fetch $packages of arm64" >&2
  rm -rf "$state" "$dir/root"
  exit 1
fi
for deb in "$state"/cache/archives/*.deb; do
  dpkg-deb -x "$deb" "$dir/root"
done
rm -rf "$state"

# What the packages' scripts would have done that the Python needs: the
# BLAS and LAPACK that numpy loads, chosen by Debian's alternatives
# (libblas.so.3 from blas/, as the one installed is chosen).
lib=$dir/root/usr/lib/aarch64-linux-gnu
for so in "$lib"/blas/lib*.so.3 "$lib"/lapack/lib*.so.3; do
  [ -e "$so" ] || continue
  ln -sfn "${so#"$lib"/}" "$lib/$(basename "$so")"
done
# Debian's pyconfig.h picks the architecture's own among those of every
# architecture under /usr/include; here there is one, so it takes its place.
for own in "$dir"/root/usr/include/aarch64-linux-gnu/python3.*/pyconfig.h; do
  [ -e "$own" ] || continue
  version=$(basename "$(dirname "$own")")
  cp "$own" "$dir/root/usr/include/$version/pyconfig.h"
done

# The interpreter, under the emulator: -L makes the paths it opens (its
# dynamic loader and libraries) the ones under root/ where they are there,
# and this machine's otherwise (the arm64 libraries installed beside its
# own). Its prefix is root/usr, where it is, so sysconfig names the
# headers there.
cat >"$python" <<'EOF'
#!/bin/sh
# Debian's python3 of arm64, unpacked into root/ beside this file by
# tools/arm64_python.sh, run under qemu-user.
root=$(cd "$(dirname "$0")" && pwd -P)/root
exec qemu-aarch64 -L "$root" "$root/usr/bin/python3" "$@"
EOF
chmod +x "$python"
if ! works; then
  echo "arm64 Python: $python does not import numpy and Pillow:" >&2
  "$python" -c 'import numpy, PIL.Image' >&2 || true
  rm -f "$python"
  exit 1
fi
printf '%s\n' "$packages" >"$dir/packages"
printf '%s\n' "$python"
