#!/usr/bin/env bash
# Installs what building and testing varo needs on Debian 12 (bookworm).
# Usage: tools/install-deps.sh [--fuzz] [--try] [--windows] [--libcxx] [--zig] [--release] [--ci]
#   --fuzz adds clang for the fuzzers; --try adds tmux for tools/sim/try.sh;
#   --windows adds the MinGW-w64 cross compiler and Wine for the Windows build;
#   --libcxx adds clang with LLVM's libc++ and GoogleTest's sources;
#   --zig adds npm, for zig's compiler with macOS's headers (tools/mac/compile.sh)
#   --release adds zip for tools/release.sh, and what checks a release
#     (tools/release/check.sh): unzip, Python's pefile, Ruby for the formula
#   --ci adds ccache, the compiler cache of .ci/run
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config procps strace iproute2
  libfmt-dev rapidjson-dev libfast-float-dev libutf8proc-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang-16 libclang-rt-16-dev) ;;
    --try) packages+=(tmux) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 libgnutls30 googletest) ;;
    --libcxx) packages+=(clang-16 libc++-16-dev libc++abi-16-dev googletest) ;;
    --zig) command -v npm >/dev/null || packages+=(npm) ;;
    --release) packages+=(zip unzip python3-pefile ruby) ;;
    --ci) packages+=(ccache) ;;
    *) echo "unknown option $option" >&2; exit 2 ;;
  esac
done

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
