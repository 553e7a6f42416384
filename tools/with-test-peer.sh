#!/usr/bin/env bash
# Runs a command while varo-test-peer serves the HTTPS fakes on a port of
# this machine, for tests that cannot host the fakes themselves.
# Usage: tools/with-test-peer.sh native-build-dir port command...
set -euo pipefail
native=$1 port=$2
shift 2
cmake --build "$native" --target varo-test-peer

log=$(mktemp)
"$native/varo-test-peer" "$port" >"$log" 2>&1 &
peer_pid=$!
trap 'kill "$peer_pid" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do
  grep -q listening "$log" && break
  kill -0 "$peer_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
"$@"
