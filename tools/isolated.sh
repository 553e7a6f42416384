#!/usr/bin/env bash
# Runs a command in a machine of its own, as far as varo can tell: its own
# process table (/proc) and its own network with loopback alone. Tests that
# stand up a client's process and fixed local ports can then run side by
# side, since varo inside sees only the client it was given.
# Usage: tools/isolated.sh [--private DIR]... command...
#   --private DIR: the command sees an empty DIR of its own (for files at
#   fixed paths, such as the certificate the end-to-end program trusts)
#        tools/isolated.sh --check   exits 0 when commands can be isolated
# Exits with the command's status. Everything it started ends with it.
set -euo pipefail
if [[ "${1:-}" == "--check" ]]; then
  exec "$0" --private "${TMPDIR:-/tmp}" true
fi
private=()
while [[ "${1:-}" == "--private" ]]; do
  mkdir -p "$2"
  private+=("$2")
  shift 2
done
# A user namespace makes the others without privileges where the system
# allows it, and costs nothing to root. The shell inside is process 1: it
# reaps what its children leave behind, and its end ends the rest.
exec unshare --user --map-root-user --pid --net --mount --mount-proc --fork --kill-child \
  /bin/sh -c '
    ip link set lo up || exit 1
    while [ "$1" != -- ]; do mount -t tmpfs isolated "$1" || exit 1; shift; done
    shift
    "$@"; exit $?' isolated "${private[@]}" -- "$@"
