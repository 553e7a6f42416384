#!/usr/bin/env bash
# Checks, under strace, that every rename of the store is followed by an
# fsync of the folders it touched: without it, a power cut right after a
# capture or an undo can bring the old document back. Exits 77 (skipped)
# where strace cannot trace. Usage: tools/check-store-sync.sh PROBE
set -euo pipefail
probe=$1
strace -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# LeakSanitizer cannot work under ptrace; the probe's leaks are the unit
# tests' business.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
HOME="$work" strace -f -y -o "$work/trace" -e trace=rename,renameat,renameat2,fsync,fdatasync \
  "$probe" >/dev/null
# The system calls in order, one a line: "rename FROM TO" or "fsync PATH".
calls=$(sed -nE 's/^([0-9]+ +)?rename(at2?)?\((AT_FDCWD, )?"([^"]*)", (AT_FDCWD, )?"([^"]*)".*/rename \4 \6/p;
                 s/^([0-9]+ +)?f(data)?sync\([0-9]+<([^>]*)>\).*/fsync \3/p' "$work/trace")
folder="$work/Documents/VaroData"
renames=$(grep -c '^rename ' <<<"$calls" || true)
if [[ $renames -lt 4 ]]; then
  echo "expected four renames at least, saw $renames:"; cat "$work/trace"; exit 1
fi
# Each rename must reach the disk in both folders it touches (a relative
# path is the data folder's) before the next one begins.
if ! awk -v folder="$folder" '
    function dir(path,   d) {
      if (path !~ /^\//) path = folder "/" path
      d = path; sub(/\/[^\/]*$/, "", d); return d
    }
    function check() { for (d in want) { print "not synced: " d " after " last; bad = 1 } }
    $1 == "rename" { check(); delete want; want[dir($2)] = 1; want[dir($3)] = 1; last = $0; next }
    $1 == "fsync" { delete want[$2] }
    END { check(); exit bad }' <<<"$calls"; then
  echo "a rename is not followed by an fsync of its folders:"; cat "$work/trace"; exit 1
fi
echo "each of $renames renames was followed by an fsync of the folders it touched"

# A file system that refuses to sync folders (EINVAL on some network and
# virtual-machine shares): every save still succeeds, and that is said once.
refused="$work/refused"
mkdir -p "$refused/Documents/VaroData"
if ! HOME="$refused" strace -f -o /dev/null -P "$refused/Documents/VaroData" \
       -e trace=fsync -e inject=fsync:error=EINVAL "$probe" >/dev/null 2>"$work/err"; then
  echo "a refused folder sync failed a save:"; cat "$work/err"; exit 1
fi
said=$(grep -c 'unable to sync folder .*: Invalid argument; saves go on without it' "$work/err" || true)
if [[ $said -ne 1 ]]; then
  echo "a refused folder sync should be logged once, not $said times:"; cat "$work/err"; exit 1
fi
echo "a refused folder sync was logged once and failed no save"
