#!/usr/bin/env bash
# varo.exe that ends on an error at start, alone in a console of its own (as
# a double click starts it), keeps its window until Enter, so that its last
# words can be read; with no console of its own it ends at once. A
# pseudo-terminal as standard input makes Wine give the program a console.
# Usage: tools/windows/last-words.sh VARO.exe   (under a Wine prefix)
set -euo pipefail
work=$(mktemp -d)
feeder=""
trap '[[ -n "$feeder" ]] && kill "$feeder" 2>/dev/null; rm -rf "$work"' EXIT
echo "a file where the documents folder should be" >"$work/file"
data="Z:$work/file"
fail() {
  echo "last-words: $1; varo said:" >&2
  echo "$2" >&2
  exit 1
}

mkfifo "$work/typed"
(sleep 5; printf '\r'; exec sleep 60) >"$work/typed" &
feeder=$!
start=$SECONDS
status=0
out=$(timeout 60 script -qfec "$(printf '%q ' wine "$1" --data "$data")" /dev/null \
  <"$work/typed" | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g') || status=$?
took=$((SECONDS - start))
# Wine's console draws spaces as cursor movements: look without them.
squeezed=${out// /}
grep -q "unabletosetupsettingsdb:" <<<"$squeezed" || fail "no error at start" "$out"
grep -q "PressEntertoclosethiswindow." <<<"$squeezed" || fail "no word of Enter" "$out"
((took >= 5)) || fail "the window closed after $took s, before Enter" "$out"
((took < 30)) || fail "Enter did not close the window ($took s)" "$out"
((status == 1)) || fail "it ended with status $status, not 1" "$out"

# From a script, a terminal or a pipe, nothing waits.
start=$SECONDS
piped=$(timeout 60 wine "$1" --data "$data" </dev/null 2>&1) && fail "no error status" "$piped"
((SECONDS - start < 5)) || fail "it waited with no console of its own" "$piped"
grep -q "Press Enter" <<<"$piped" && fail "it asked for Enter with no console of its own" "$piped"
echo "a window of its own keeps varo's last words until Enter"
