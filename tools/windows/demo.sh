#!/usr/bin/env bash
# The scripted demonstration (tools/sim/demo.sh) with varo.exe under Wine.
# The simulator, built for this machine, serves the client API and the
# static data on 127.0.0.1; a Windows program named LeagueClientUx.exe
# carries the client's arguments, so that varo.exe finds it among the
# Windows processes. The Wine prefix is a default one: its wmic starts and
# fails on the query (it cannot filter), as a broken WMI service does, and
# varo.exe reads the process table instead.
# Usage: tools/windows/demo.sh [build-dir] [windows-build-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
win=$(cd "${2:-build-win}" && pwd)

source tools/windows/wine-prefix.sh

# Wine links the Windows Documents folder to $HOME.
VARO_SIM_CA_FILE="$win/sim/data-dragon-ca.pem" \
  VARO_SIM_CLIENT="wine $win/LeagueClientUx.exe" \
  VARO_DEMO_PROGRAM="wine $win/varo-for-sim.exe" \
  VARO_DEMO_DATA="$wine_home/VaroData" \
  tools/sim/demo.sh "$build"
