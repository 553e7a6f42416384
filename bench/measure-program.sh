#!/usr/bin/env bash
# Peak memory and idle CPU of the real program against the fakes.
# Usage: bench/measure-program.sh [idle-seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target varo_measure varo_e2e_program
./build/varo_measure "${1:-60}"
