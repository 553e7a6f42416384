#!/usr/bin/env bash
# Cross-compiles the Windows program (one static varo.exe) with MinGW-w64 and
# runs its unit tests under Wine, in a Wine prefix of its own. The tests'
# HTTPS fakes run natively, in varo-test-peer of the build for this machine.
# Usage: tools/windows/build.sh [--no-tests] [windows-build-dir] [native-build-dir]
#        (defaults build-win and build); --no-tests builds only
set -euo pipefail
cd "$(dirname "$0")/../.."
run_tests=1
if [[ "${1:-}" == "--no-tests" ]]; then run_tests=0; shift; fi
dir=${1:-build-win}
native=${2:-build}
tools/install-deps.sh --windows

[[ -f "$native/CMakeCache.txt" ]] || cmake -S . -B "$native" -G Ninja
port=$(grep -oP '^VARO_TEST_PEER_PORT:STRING=\K.*' "$dir/CMakeCache.txt" 2>/dev/null || echo 47615)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVARO_TEST_PEER_PORT="$port"
cmake --build "$dir"
((run_tests)) || exit 0

source tools/windows/wine-prefix.sh

# The discovery tests stand up a client's process in the one process table
# of the Wine prefix, where another test's would be found too: one at a time.
# Under load Wine now and then loses a program at its start, before it has
# run a line of ours (no output at all, seen once in 0.13 s): a test that
# fails is run once more, and its first failure stays in the output.
# The tests that needed that second run are named at the end, so that a
# test that really flakes shows.
alone='^DiscoveryWindowsTest\.'
log="$dir/wine-tests.log"
tools/with-test-peer.sh "$native" "$port" bash -c "
  ctest --test-dir '$dir' -j2 --output-on-failure --repeat until-pass:2 -E '$alone' &&
  ctest --test-dir '$dir' --output-on-failure --repeat until-pass:2 -R '$alone'" 2>&1 |
  tee "$log"
retried=$(grep -oP 'Test +#[0-9]+: \K\S+(?= \.+\*\*\*(Failed|Exception|Timeout))' "$log" |
  sort -u || true)
if [[ -n "$retried" ]]; then
  echo "Passed only when run again under Wine (their first failure is above):"
  echo "$retried" | sed 's/^/  /'
else
  echo "No test needed a second run under Wine"
fi
echo "The Windows program: $dir/varo.exe"
