#!/usr/bin/env bash
# Types a line holding letters outside ASCII (one outside the Basic
# Multilingual Plane, which the console hands over as two UTF-16 units) into
# a Wine console and checks that varo's line reader passes it on as UTF-8.
# A pseudo-terminal as standard input makes Wine give the program a console.
# Usage: tools/windows/console-input.sh PROBE.exe   (under a Wine prefix)
set -euo pipefail
work=$(mktemp -d)
feeder=""
trap '[[ -n "$feeder" ]] && kill "$feeder" 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/typed"
(sleep 3; printf 'Élise ẞ😀\r'; exec sleep 60) >"$work/typed" &
feeder=$!
out=$(timeout 60 script -qfec "wine $1" /dev/null <"$work/typed" |
  tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g')
# Wine's console draws spaces as cursor movements: compare without them.
squeezed=${out// /}
want="bytes:c3896c69736520e1ba9ef09f98800d0a"
if ! grep -q "console:yes" <<<"$squeezed" || ! grep -qF "$want" <<<"$squeezed"; then
  echo "console input did not arrive as UTF-8; the probe said:" >&2
  echo "$out" >&2
  exit 1
fi
echo "console input arrives as UTF-8"
