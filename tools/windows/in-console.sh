#!/usr/bin/env bash
# Runs a Windows test program under Wine with a console of its own (a
# pseudo-terminal as its input makes Wine give it one), for the tests that
# need a console; a test that skips for want of one fails here.
# Usage: tools/windows/in-console.sh TEST.exe [gtest arguments...]
set -euo pipefail
command=$(printf '%q ' wine "$@")
out=$(timeout 120 script -qfec "$command" /dev/null </dev/null |
  tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g') || true  # judged by what it said
echo "$out"
# Wine's console draws spaces as cursor movements: look without them.
squeezed=${out// /}
if grep -qE 'SKIPPED|FAILED' <<<"$squeezed" || ! grep -q 'PASSED' <<<"$squeezed"; then
  echo "in-console: the tests did not all pass in a console" >&2
  exit 1
fi
