#!/usr/bin/env bash
# Builds varo with clang and LLVM's libc++ (macOS's standard library) on this
# machine and runs its unit tests, whose HTTPS fakes run in varo-test-peer of
# the native build. Finds what the code takes from libstdc++ alone.
# Usage: tools/mac/libcxx.sh [--no-tests] [libcxx-build-dir] [native-build-dir]
#        (defaults build-libcxx and build); --no-tests builds only
set -euo pipefail
cd "$(dirname "$0")/../.."
run_tests=1
if [[ "${1:-}" == "--no-tests" ]]; then run_tests=0; shift; fi
dir=${1:-build-libcxx}
native=${2:-build}
tools/install-deps.sh --libcxx

[[ -f "$native/CMakeCache.txt" ]] || cmake -S . -B "$native" -G Ninja
port=$(grep -oP '^VARO_TEST_PEER_PORT:STRING=\K.*' "$dir/CMakeCache.txt" 2>/dev/null || echo 47616)
CXX=clang++-16 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVARO_LIBCXX=ON -DVARO_TEST_PEER_PORT="$port"
cmake --build "$dir"
((run_tests)) || exit 0
tools/with-test-peer.sh "$native" "$port" ctest --test-dir "$dir" -j2 --output-on-failure
