#!/usr/bin/env bash
# What the real program costs while it waits (CPU per minute with no client
# running, the programs it starts included; CPU and session requests with a
# client between games), the delay from a game's start to its PATCH, and
# champion selects on the event socket and polled (the socket refused): the
# delay from the lock-in to its PATCH, and the requests each one costs by
# resource, with the champion-select reads per second.
# Other builds' programs given after the first two arguments are measured in
# turn with this one, round after round.
# Usage: bench/measure-waiting.sh [seconds [rounds [program...]]]
#        (defaults 120 and 1; for instance another checkout's
#        build/varo_e2e_program). A client, or another test's stand-in for
#        one, must not run meanwhile: run it alone, or in a process
#        namespace of its own (unshare -pf --mount-proc).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target varo_waiting_measure varo_e2e_program
seconds=${1:-120}
rounds=${2:-1}
shift $(($# < 2 ? $# : 2))
./build/varo_waiting_measure "$seconds" "$rounds" "$@" "$PWD/build/varo_e2e_program"
