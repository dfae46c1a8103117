#!/usr/bin/env bash
# The manual page: lints clean under groff and mandoc, and renders with man
# into a page that has every section, every option the usage text and --help
# list, every failure message under DIAGNOSTICS, the parameter report
# exactly as the tool prints it and the tool's version. Exits 77 (skipped)
# when the tool the check needs is missing.
#   manpage_test.sh groff|mandoc|man PAGE VANDIC
# Texts are searched in files, never through a pipe into grep -q: under
# pipefail the writer would fail whenever grep stopped reading first.
set -euo pipefail
check=$1 page=$2 vandic=$3

need() { command -v "$1" >/dev/null || { echo "$1 not installed: skipped"; exit 77; }; }

case $check in
  groff)
    need groff
    out=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$out" ] || { printf 'groff warns:\n%s\n' "$out"; exit 1; }
    ;;
  mandoc)
    need mandoc
    out=$(mandoc -Tlint "$page" 2>&1) || { printf 'mandoc fails:\n%s\n' "$out"; exit 1; }
    [ -z "$out" ] || { printf 'mandoc warns:\n%s\n' "$out"; exit 1; }
    ;;
  man)
    need man
    need groff
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$tmp/page" 2>"$tmp/err"
    [ ! -s "$tmp/err" ] || { echo "man warns:"; cat "$tmp/err"; exit 1; }
    fail=0
    # The sections, in this order.
    want="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS EXAMPLES SEE_ALSO"
    got=$(grep -E '^[A-Z][A-Z ]+$' "$tmp/page" | tr ' ' _ | tr '\n' ' ')
    for s in $want; do
      case " $got" in *" $s "*) got=${got#*"$s "} ;; *) echo "section missing or out of order: $s"; fail=1 ;; esac
    done
    if awk 'length > 80' "$tmp/page" | grep .; then echo "lines above 80 columns"; fail=1; fi
    if grep -nE '^\.|\\f|\\-' "$tmp/page"; then echo "roff leaks into the page"; fail=1; fi
    # Every option of the usage text has its own entry.
    usage=$("$vandic" -x || true)
    for letter in $(printf '%s\n' "$usage" | sed -n 's/^    -\([A-Za-z]\) .*/\1/p'); do
      grep -qE "^       -$letter( |$)" "$tmp/page" || { echo "option -$letter has no entry"; fail=1; }
    done
    # So has every long option --help lists.
    help=$("$vandic" --help)
    for name in $(printf '%s\n' "$help" | sed -n 's/^  --\([a-z-]*\).*/\1/p'); do
      grep -qE -- "^       --$name(=| |$)" "$tmp/page" || { echo "option --$name has no entry"; fail=1; }
    done
    # The page names the tool's version.
    version=$("$vandic" --version)
    grep -qF -- "$version" "$tmp/page" || { echo "the page does not name $version"; fail=1; }
    # The report block quoted in the examples is the tool's own, byte for byte.
    report=$("$vandic" 2>&1 | head -n 4 || true)
    indented=$(printf '%s\n' "$report" | sed 's/^/              /')
    awk -v want="$indented" 'BEGIN { n = split(want, w, "\n") }
      { line[NR] = $0 }
      END { for (i = 1; i + n - 1 <= NR; i++) { ok = 1
              for (k = 1; k <= n; k++) if (line[i + k - 1] != w[k]) { ok = 0; break }
              if (ok) exit 0 }
            exit 1 }' "$tmp/page" || { echo "the parameter report block differs from the tool's:"; printf '%s\n' "$report"; fail=1; }
    # So is the first line of the usage text.
    first=${usage%%$'\n'*}
    grep -qF -- "$first" "$tmp/page" || { echo "usage line differs: $first"; fail=1; }
    # Every failure message the tool prints has its entry under DIAGNOSTICS
    # ("%s" is the name), as found in the one file that prints them.
    sed -n '/^DIAGNOSTICS$/,/^[A-Z][A-Z ]*$/p' "$tmp/page" >"$tmp/diagnostics"
    messages=$(sed -n 's/.*std::f\(printf\|puts\)([^"]*"\([^"]*\)\\n".*/\2/p' \
      "$(dirname "$page")/vandic/status.cpp")
    [ -n "$messages" ] || { echo "no messages found in vandic/status.cpp"; fail=1; }
    while IFS= read -r message; do
      case $message in
        'vandic: %s: %s') message="vandic: name: reason" ;;  # the system's reason
        'vandic: %s') message="vandic: reason" ;;  # the loader's
        'cannot load %s '*) message=${message/#cannot load %s/cannot load library}
          message=${message/%: %s/: name} ;;
        # The command line's mistakes: the word as given, the option's name.
        'unknown option: %s' | 'options go before the file names: %s') message=${message/%: %s/: word} ;;
        'unknown option: %s (did you mean --%s?)') message="unknown option: word (did you mean --name?)" ;;
        '--%s takes %s, not %s') message="--option takes values, not value" ;;
        '--%s needs '*) message=${message/#--%s/--option} ;;
        'vandic: %s: needs about %u MiB; --max-memory raises the limit of %u MiB')
          message="vandic: name: needs about n MiB; --max-memory raises the limit of m MiB" ;;
        '--%s cannot be used with --%s') message="--option cannot be used with --other" ;;
        '--%s cannot be used with '* | '--%s is for '*) message=${message/#--%s/--option} ;;
        *': %s, line %u') message="${message%: %s, line %u}: name, line n" ;;  # and its line
        *) message=${message/%: %s/: name} ;;
      esac
      grep -qxF -- "       $message" "$tmp/diagnostics" ||
        { echo "no entry under DIAGNOSTICS for: $message"; fail=1; }
    done <<<"$messages"
    exit "$fail"
    ;;
  *) echo "unknown check: $check"; exit 2 ;;
esac
