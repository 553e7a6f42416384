#!/usr/bin/env bash
# A scripted demonstration against the simulator: varo captures a default
# and Ahri's settings, a game starts as Ahri, and the simulated client must
# then hold exactly Ahri's document. Then the client restarts in stages (its
# API late, the player later still), and once more while the static-data
# service is down: varo must carry on with the champion list it kept, and
# apply Ahri's document again; a third game sends nothing, her settings being
# in place; a capture typed by mistake is undone. Fails if anything of that
# does not happen.
# Usage: tools/sim/demo.sh [build-dir]   (varo-sim and varo-for-sim built)
# Another build of varo can take part (tools/windows/demo.sh does so):
#   VARO_DEMO_PROGRAM  the command that runs it (words separated by spaces)
#   VARO_DEMO_DATA     the folder where it keeps its documents
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
read -ra program <<<"${VARO_DEMO_PROGRAM:-$build/varo-for-sim}"
data=${VARO_DEMO_DATA:-$work/home/Documents/VaroData}
sim_pid=""
varo_pid=""
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  [[ -n "$varo_pid" ]] && kill "$varo_pid" 2>/dev/null
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/sim.in" "$work/varo.in"
"$build/varo-sim" <"$work/sim.in" >"$work/sim.out" 2>&1 &
sim_pid=$!
exec 3>"$work/sim.in"
mkdir -p "$work/home"
wait_for_sim() {
  for _ in $(seq 600); do
    grep -qF 'client started' "$work/sim.out" && return 0
    sleep 0.1
  done
  echo "demo: the simulator did not start" >&2; cat "$work/sim.out" >&2; exit 1
}
wait_for_sim  # so that varo reads the certificate the simulator just wrote
HOME="$work/home" "${program[@]}" <"$work/varo.in" >"$work/varo.out" 2>"$work/varo.err" &
varo_pid=$!
exec 4>"$work/varo.in"

# wait_for FILE TEXT [COUNT]: until FILE holds TEXT COUNT times, 60 s at most.
wait_for() {
  local count=${3:-1}
  for _ in $(seq 600); do
    if [[ $(grep -cF -- "$2" "$1" || true) -ge $count ]]; then return 0; fi
    sleep 0.1
  done
  echo "demo: gave up waiting for '$2' in $(basename "$1")" >&2
  for f in sim.out varo.out varo.err; do echo "--- $f"; cat "$work/$f"; done >&2
  exit 1
}
sim() { echo "$1" >&3; echo "sim> $1"; }
varo() { echo "$1" >&4; echo "varo> $1"; }

wait_for "$work/varo.out" 'No default settings detected'
varo ""                                  # Enter: the default is captured
wait_for "$work/varo.out" 'Default settings saved'
sim "set HUDEvents evtCastSpell1 [w]"    # Ahri's bindings: Q and W swapped
sim "set HUDEvents evtCastSpell2 [q]"
sim "set HUDEvents evtCastSpell1smart true"
sleep 0.5
varo "Ahri"
wait_for "$work/varo.out" 'Champion settings saved'
sim "set HUDEvents evtCastSpell1 [q]"    # back to the default bindings
sim "set HUDEvents evtCastSpell2 [w]"
sim "set HUDEvents evtCastSpell1smart false"
sim "champion Ahri"
sim "phase inprogress"
wait_for "$work/varo.err" 'Successfully patched game settings'
sim "dump $work/applied.json"
wait_for "$work/sim.out" 'settings written to'
sim "phase endofgame"
wait_for "$work/varo.err" 'Game finished'
# The console stays; a cycle that is up polls the session.
watching='No game started'
# how_many FILE TEXT: how often FILE holds TEXT now.
how_many() { grep -cF -- "$2" "$1" || true; }

# The real client starts in stages: its process, then its API, then a player.
sim "phase none"
sim "stop"
wait_for "$work/varo.out" 'Please open the League of Legends client'
polls=$(how_many "$work/varo.err" "$watching")
sim "start 2 12"
wait_for "$work/varo.err" 'Waiting for a player to log in to the client'
wait_for "$work/varo.err" "$watching" $((polls + 1))

# The static-data service goes down: the list kept from before serves.
sim "data down"
sim "stop"
wait_for "$work/varo.out" 'Please open the League of Legends client' 2
polls=$(how_many "$work/varo.err" "$watching")
sim "start"
wait_for "$work/varo.err" 'kept from an earlier run'
wait_for "$work/varo.err" "$watching" $((polls + 1))
sim "set HUDEvents evtCastSpell1 [q]"    # the default bindings again
sim "set HUDEvents evtCastSpell2 [w]"
sim "set HUDEvents evtCastSpell1smart false"
sim "phase inprogress"
wait_for "$work/varo.err" 'Successfully patched game settings' 2
sim "dump $work/applied-again.json"
wait_for "$work/sim.out" 'settings written to' 2
sim "phase endofgame"
wait_for "$work/varo.err" 'Game finished' 2

# Ahri again while the client still holds her settings: nothing to send.
sim "phase inprogress"
wait_for "$work/varo.err" 'Settings already in place'
sim "phase endofgame"
wait_for "$work/varo.err" 'Game finished' 3

# A slip at the console, and its undo: Ahri's document must come back whole.
sim "set HUDEvents evtCastSpell1 [e]"
varo "ahri"
wait_for "$work/varo.out" 'Champion settings overwritten'
varo "undo Ahri"
wait_for "$work/varo.out" 'Put back version 1 of Ahri'
varo "list"
wait_for "$work/varo.out" 'Ahri: 3'
varo "exit"
wait "$varo_pid"
varo_pid=""

if [[ "$(head -n 1 "$work/varo.out" | tr -d '\r')" != *VaroData ]]; then
  echo "demo: varo did not begin by printing its data folder" >&2
  exit 1
fi
if grep -F 'error getting port and auth token' "$work/varo.err" >&2; then
  echo "demo: varo could not list the processes" >&2
  exit 1
fi
if grep -F 'Unable to patch' "$work/varo.err" >&2; then
  echo "demo: varo sent a document that did not take, or one already in place" >&2
  exit 1
fi

echo "--- varo's output"
cat "$work/varo.out"
echo "--- varo's log"
cat "$work/varo.err"
stored="$data/ahri.json"
if ! cmp -s "$stored" "$work/applied.json"; then
  echo "demo: the client's settings differ from Ahri's document" >&2
  diff <(cat "$stored"; echo) <(cat "$work/applied.json"; echo) >&2 || true
  exit 1
fi
if ! cmp -s "$stored" "$work/applied-again.json"; then
  echo "demo: after the outage, the client's settings differ from Ahri's document" >&2
  exit 1
fi
echo "demo: the simulated client holds Ahri's document, also after a staged start and an outage;"
echo "demo: her document survived a slip at the console"
