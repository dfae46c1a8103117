#!/usr/bin/env bash
# The README's ssh recipe, run for real: its remote-batch script and its
# GNU parallel line, as they stand there, against an ssh server of the
# test's own on 127.0.0.1 (tests/hosts.sh: throwaway keys, an unprivileged
# port, stopped by its process id at the end), known to
# ssh as two hosts, host1 and host2, over a folder of pictures with blanks,
# quotes, a leading dash and an upper-case extension in their names and
# one that fails. Every output returned must be byte for byte what a single
# run makes, the failed input named in the list and without an output, the
# list in input order, each chunk carried by one ssh login (to each host in
# turn), and nothing left on either side. The line runs as it stands but
# for the number of pictures per chunk (-N), made small so that both hosts
# get some. Skipped (77) where sshd, ssh, ssh-keygen, GNU parallel or GNU
# tar is missing; .ci/run installs them.
#   parallel_ssh_test.sh VANDIC README
set -euo pipefail
shopt -s extglob
vandic=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
skip() { echo "$1: skipped"; exit 77; }
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "sshd (openssh-server) not installed"
for tool in ssh ssh-keygen parallel tar; do
  command -v "$tool" >/dev/null || skip "$tool not installed"
done
# Read whole, not through a pipe grep may leave early (pipefail).
[[ $(parallel --version 2>/dev/null) == *'GNU parallel'* ]] || skip "parallel is not GNU parallel"
[[ $(tar --version 2>/dev/null) == *'GNU tar'* ]] || skip "tar is not GNU tar"
# Run as root, sshd needs the directory a service start would make.
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p -m 0755 /run/sshd 2>/dev/null || skip "no /run/sshd for sshd run as root"
fi
# The script: the README's sh block that starts with its usage line.
script=$(awk '/^```sh$/ { inside = 1; text = ""; next }
              inside && /^```$/ { if (text ~ /\n# remote-batch HOSTS/) { printf "%s", text; exit }
                                  inside = 0; next }
              inside { text = text $0 "\n" }' "$readme")
[ -n "$script" ] || { echo "no remote-batch script in the README"; exit 1; }
line=$(grep -m 1 -- "parallel -0 .*remote-batch" "$readme" | sed 's/^ *//')
[ -n "$line" ] || { echo "no GNU parallel line in the README"; exit 1; }
[[ $line == *" -N "* ]] || { echo "the README's line has no -N"; exit 1; }

# shellcheck source=tests/hosts.sh
source "$(dirname "$0")/hosts.sh"
tmp=$(mktemp -d)
trap 'stop_daemons; rm -rf "$tmp"' EXIT
start_hosts "$tmp" "$(dirname "$vandic")" || exit 1
export PATH=$tmp/bin:$PATH HOME=$tmp/local
mkdir "$tmp/local" "$tmp/work"
cd "$tmp"
ssh host1 true || { echo "cannot log in:"; cat sshd.log; exit 1; }
logins() { grep -c "Accepted publickey" "$tmp/sshd.log" || true; }
before=$(logins)
: >"$tmp/hosts"

# The pictures, made by the tool itself from small bitmaps of its own.
cd work
mkdir photos
printf 'BM' >photos/bad.bmp
"$(dirname "$vandic")/mksample" -w 64 -h 40 -b 24 card24.bmp >/dev/null
"$(dirname "$vandic")/mksample" -w 50 -h 30 -b 8 card8.bmp >/dev/null
for name in "a.bmp" "two  blanks.bmp" "it's.bmp" 'say "hi".bmp' "UP.BMP" "-b.bmp" "c.bmp"; do
  cp card24.bmp "photos/$name"
done
cp card8.bmp photos/-b.bmp
rm card24.bmp card8.bmp
mkdir single
for f in photos/*; do
  [ "$f" = photos/bad.bmp ] && continue
  name=${f##*/}
  "$vandic" "$f" "single/${name%.*}.bmp" >/dev/null
done

printf '%s\n' "$script" >remote-batch

# The line, with two pictures per chunk: four chunks, one at a time in
# each of its four job slots, two to each host.
status=0
eval "${line/ -N +([0-9]) / -N 2 }" >list || status=$?
fail=0
# One chunk failed: the one with photos/bad.bmp.
[ "$status" = 1 ] || { echo "parallel ended with status $status, want 1"; fail=1; }
diff -r single out || { echo "returned outputs differ from single runs"; fail=1; }
grep -qxF "$(printf 'failed\tphotos/bad.bmp\tout/bad.bmp\tcannot read file: photos/bad.bmp')" list ||
  { echo "no line for the failed input"; fail=1; }
[ "$(grep -c '^ok	' list)" = 7 ] || { echo "not every input converted once:"; cat list; fail=1; }
# The lines in the order of the inputs, each chunk's ended by its count.
diff <(find photos -maxdepth 1 -type f) <(grep -v ' converted, ' list | cut -f 2) ||
  { echo "the list is not in input order:"; cat list; fail=1; }
[ "$(grep -c '^[0-9]* converted, [0-9]* skipped, [0-9]* failed$' list)" = 4 ] ||
  { echo "not one count line per chunk:"; cat list; fail=1; }
# One ssh login a chunk, two chunks to each host.
[ "$(($(logins) - before))" = 4 ] ||
  { echo "$(($(logins) - before)) ssh logins for 4 chunks"; fail=1; }
[ "$(sort "$tmp/hosts" | uniq -c | awk '{ print $1 " " $2 }' | tr '\n' ' ')" = "2 host1 2 host2 " ] ||
  { echo "the chunks went to:"; cat "$tmp/hosts"; fail=1; }
[ -z "$(ls -A "$tmp/remote")" ] || { echo "left on the remote side:"; find "$tmp/remote"; fail=1; }
[ -z "$(find out -name '.*')" ] || { echo "left in out/:"; find out -name '.*'; fail=1; }
exit "$fail"
