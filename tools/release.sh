#!/usr/bin/env bash
# Makes the release of the current commit, into dist/ (or OUT-DIR):
#   varo-VERSION-windows-x64.zip  varo.exe, README.txt, CHANGELOG.md, LICENSE,
#                                 BUILD.txt (the commit, compiler, packages)
#   varo-VERSION.tar.gz           the source, as git archive gives it
#   SHA256SUMS                    the sums of those two
#   varo.rb                       the Homebrew formula, with the archive's sum
# varo.exe is built with MinGW-w64 from that source archive, unpacked in a
# fresh folder: the release holds the commit and nothing else of the work
# tree. The zip is reproducible: the same commit gives the same bytes in any
# folder on any day (the exe carries no time stamp and no build folder; the
# zip's files come in a fixed order, with the commit's time and fixed modes).
# Usage: tools/release.sh [--exe VARO.EXE] [OUT-DIR]
#   --exe packs VARO.EXE, a build of this commit made elsewhere, instead of
#   building one: CI packs its own Windows build so, to check that both
#   builds give the same zip.
set -euo pipefail
exe=""
if [[ "${1:-}" == "--exe" ]]; then
  exe=$(realpath "$2")
  shift 2
fi
out=${1:-}
[[ -z "$out" ]] || out=$(realpath -m "$out")
cd "$(dirname "$0")/.."
out=${out:-dist}
tools/install-deps.sh --windows --release

commit=$(git rev-parse HEAD)
version=$(git show "$commit:CMakeLists.txt" |
  sed -n 's/^project(varo VERSION \([0-9.]*\) .*/\1/p')
[[ -n "$version" ]] || { echo "release: no project version in CMakeLists.txt" >&2; exit 1; }
if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
  echo "release: note: changes not committed are not in the release of $commit" >&2
fi
# Every file of the release carries the commit's time, in UTC.
epoch=$(git show -s --format=%ct "$commit")
export TZ=UTC SOURCE_DATE_EPOCH="$epoch"

# What builds varo.exe, from Debian's package manager: with the same versions,
# anyone rebuilds the same bytes from the source archive.
build_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 libfmt-dev rapidjson-dev libfast-float-dev cmake ninja-build
)
build_record() {
  echo "varo $2 for Windows, built from commit $1"
  echo "with tools/release.sh of that commit on Debian $(cat /etc/debian_version 2>/dev/null || echo '?')"
  echo "Compiler: $(x86_64-w64-mingw32-g++-posix --version | head -n 1)"
  echo "Packages (compiler, Windows runtime, libraries compiled in, build tools):"
  dpkg-query -W -f='  ${Package} ${Version}\n' "${build_packages[@]}"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
source_archive="varo-$version.tar.gz"
zip_name="varo-$version-windows-x64.zip"
git archive --format=tar.gz --prefix="varo-$version/" -o "$work/$source_archive" "$commit"
tar -xzf "$work/$source_archive" -C "$work"
src="$work/varo-$version"

if [[ -z "$exe" ]]; then
  echo "release: building varo.exe $version from $source_archive"
  # From nothing: a release never takes objects from a compiler cache.
  unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_RC_COMPILER_LAUNCHER
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVARO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/build" -j2 --target varo
  exe="$work/build/varo.exe"
fi

# Text files with Windows line ends, for Notepad of any age.
mkdir "$work/zip"
cp "$exe" "$work/zip/varo.exe"
sed "s/@VERSION@/$version/g; s/\$/\r/" "$src/packaging/windows/README.txt.in" >"$work/zip/README.txt"
for f in CHANGELOG.md LICENSE; do sed 's/$/\r/' "$src/$f" >"$work/zip/$f"; done
build_record "$commit" "$version" | sed 's/$/\r/' >"$work/zip/BUILD.txt"
files=(varo.exe README.txt CHANGELOG.md LICENSE BUILD.txt)
chmod 644 "$work/zip/"*
chmod 755 "$work/zip/varo.exe"
touch -d "@$epoch" "$work/zip/"*
# -X: no extra fields (owner, exact times); -D: no folder entries.
(cd "$work/zip" && zip -q -X -D -9 "$work/$zip_name" "${files[@]}")

formula=$(sed -n 's/^  url ".*\/varo-\([0-9.]*\)\.tar\.gz"$/\1/p' "$src/packaging/homebrew/varo.rb")
if [[ "$formula" != "$version" ]]; then
  echo "release: the Homebrew formula is of version '$formula', not $version" >&2
  exit 1
fi
sum=$(sha256sum "$work/$source_archive" | cut -d' ' -f1)
sed "s/^  sha256 \".*\"$/  sha256 \"$sum\"/" "$src/packaging/homebrew/varo.rb" >"$work/varo.rb"

mv "$work/$zip_name" "$work/$source_archive" "$work/varo.rb" "$out/"
(cd "$out" && sha256sum "$zip_name" "$source_archive" >SHA256SUMS)
echo "release: varo $version of $commit in $out/:"
(cd "$out" && cat SHA256SUMS)
