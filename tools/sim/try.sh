#!/usr/bin/env bash
# Builds varo for the simulator and starts both side by side in tmux: the
# simulator on the left, varo on the right (Ctrl-b then an arrow key moves
# between them). varo keeps its documents in build/sim-home, not in your
# own Documents folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/install-deps.sh
command -v tmux >/dev/null || { tools/install-deps.sh --try; }
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target varo-sim varo-for-sim
mkdir -p build/sim-home
tmux kill-session -t varo-try 2>/dev/null || true
tmux new-session -d -s varo-try -x 200 -y 50 "build/varo-sim; read -p 'simulator ended; Enter closes'"
tmux split-window -h -t varo-try \
  "sleep 1; HOME=$PWD/build/sim-home build/varo-for-sim; read -p 'varo ended; Enter closes'"
tmux select-pane -t varo-try:0.0
exec tmux attach -t varo-try
