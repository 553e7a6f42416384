#!/usr/bin/env bash
# Checks a release that tools/release.sh made: the zip holds exactly what a
# player needs; its varo.exe, unzipped, prints the version under Wine and
# carries its version resource and manifest; the source archive is the
# commit's; the formula is Ruby; a Windows build of the same commit made
# in another folder (CI's own) packs into the very same zip, as does a clone
# with core.autocrlf=true.
# Usage: tools/release/check.sh DIST-DIR OTHER-WINDOWS-BUILD-DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(realpath "$1")
other=$(realpath "$2")
tools/install-deps.sh --windows --release
version=$(sed -n 's/^project(varo VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
zip="varo-$version-windows-x64.zip"
source_archive="varo-$version.tar.gz"
fail() { echo "release check: $*" >&2; exit 1; }

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[[ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort)" == "$(printf '%s\n' "$source_archive" "$zip" | sort)" ]] ||
  fail "SHA256SUMS should list $zip and $source_archive alone"

listing=$(unzip -Z1 "$dist/$zip" | sort)
[[ "$listing" == "$(printf '%s\n' BUILD.txt CHANGELOG.md LICENSE README.txt varo.exe)" ]] ||
  fail "the zip holds: $(echo $listing)"

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all HOME="$work"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
git ls-tree -r --name-only HEAD | sed "s|^|varo-$version/|" | sort >"$work/committed"
tar -tzf "$dist/$source_archive" | grep -v '/$' | sort | diff - "$work/committed" >&2 ||
  fail "the source archive does not hold the commit's files"
unzip -q "$dist/$zip" -d "$work/unzipped"
said=$(cd "$work/unzipped" && wine ./varo.exe --version 2>/dev/null | tr -d '\r')
[[ "$said" == "varo $version" ]] || fail "varo.exe --version under Wine said '$said'"
echo "release check: varo.exe from the zip says: $said"
/usr/bin/python3 tools/release/pe_check.py "$work/unzipped/varo.exe" "$version"

ruby -c packaging/homebrew/varo.rb >/dev/null && ruby -c "$dist/varo.rb" >/dev/null ||
  fail "the Homebrew formula is not valid Ruby"

# The same commit, built elsewhere: the same bytes.
tools/release.sh --exe "$other/varo.exe" "$work/again" >/dev/null
echo "release check: the zip of this release and of the build in $other:"
sha256sum "$dist/$zip" "$work/again/$zip"
cmp -s "$dist/SHA256SUMS" "$work/again/SHA256SUMS" ||
  fail "the two builds differ: the release is not reproducible"

# The same commit from a clone that checks text files out with CRLF, as git
# on Windows often does: the same archive and the same zip.
git clone -q -c core.autocrlf=true "$PWD" "$work/crlf-clone"
git -C "$work/crlf-clone" checkout -q "$(git rev-parse HEAD)"
"$work/crlf-clone/tools/release.sh" --exe "$other/varo.exe" "$work/crlf" >/dev/null
cmp -s "$dist/SHA256SUMS" "$work/crlf/SHA256SUMS" ||
  fail "a clone with core.autocrlf=true gives another release: $(cat "$work/crlf/SHA256SUMS")"
echo "release check: a clone with core.autocrlf=true gives the same sums"
echo "release check: passed"
