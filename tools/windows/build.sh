#!/usr/bin/env bash
# Cross-compiles the Windows program (one static varo.exe) with MinGW-w64 and
# runs its unit tests under Wine, in a Wine prefix of its own.
# Usage: tools/windows/build.sh [build-dir]   (default build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-win}
tools/install-deps.sh --windows

wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all HOME="$wine_home"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$wine_home"' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build "$dir"
ctest --test-dir "$dir" -j2 --output-on-failure
echo "The Windows program: $dir/varo.exe"
