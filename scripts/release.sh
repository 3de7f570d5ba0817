#!/usr/bin/env bash
# Builds the release players download, from a fresh build tree: the shipped dinput8.dll
# and brassvane-check.exe (reproducible: no build paths or times in them), the default
# brassVane.ini written by the
# library's own settings code, README.txt (the players' part of README.md), CHANGELOG.md
# and LICENSE, in build/release/BrassVane-<name>-win64.zip with its SHA256SUMS. The name is
# the build's (cmake/BuildName.cmake): the version for the commit its tag names, and what
# else it is for any other, as the library itself says. The archive's entries stand in a
# fixed order with the time of the last commit, so the same commit gives the same bytes in
# any folder on any day; the checksum is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
bash "$root/scripts/install-packages.sh"
cd "$root"

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "warning: the work tree has uncommitted changes; this is not the release of a commit" >&2
fi
# The archive's time: the last commit's (zip counts from 1980).
stamp=$(git log -1 --format=%ct)

echo "== the shipped library, from a fresh tree"
rm -rf "$build/release-tree" "$build/release"
cmake --preset release -B "$build/release-tree" >/dev/null
cmake --build "$build/release-tree" --target brassvane_dinput8 brassvane_check
built=$(sed -n 's/^#define BRASS_VANE_BUILD_NAME "\(.*\)"$/\1/p' \
    "$build/release-tree/src/generated/BuildName.generated.h")
if [ "$built" != "$(bash "$root/scripts/project-version.sh")" ]; then
    echo "warning: not the commit a release's tag names: the build names itself $built" >&2
fi
name="BrassVane-$built-win64"
stage="$build/release/$name"
mkdir -p "$stage"
# Stripping stamps the file with SOURCE_DATE_EPOCH, or else with the time of day.
SOURCE_DATE_EPOCH=$stamp bash "$root/scripts/strip-dll.sh" "$build/release-tree/src/dinput8.dll" \
    "$stage/dinput8.dll"
SOURCE_DATE_EPOCH=$stamp bash "$root/scripts/strip-dll.sh" \
    "$build/release-tree/src/brassvane-check.exe" "$stage/brassvane-check.exe"

echo "== brassVane.ini, as the library writes it on a first start"
cmake --preset native -B "$build/native" >/dev/null
cmake --build "$build/native" --target brassvane_default_ini
"$build/native/brassvane_default_ini" "$stage"

echo "== README.txt, CHANGELOG.md, LICENSE"
# The players' part of the README: everything before "Building from source".
sed '/^## Building from source/,$d' README.md | sed 's/$/\r/' >"$stage/README.txt"
cp CHANGELOG.md LICENSE "$stage/"

python3 - "$stage" "$build/release/$name.zip" "$stamp" <<'PYTHON'
import os, sys, time, zipfile
stage, archive, stamp = sys.argv[1], sys.argv[2], int(sys.argv[3])
when = time.gmtime(max(stamp, 315532800))[:6]
with zipfile.ZipFile(archive, "w") as out:
    for name in ("dinput8.dll", "brassvane-check.exe", "brassVane.ini", "README.txt",
                 "CHANGELOG.md", "LICENSE"):
        entry = zipfile.ZipInfo(name, date_time=when)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 0
        entry.external_attr = 0
        with open(os.path.join(stage, name), "rb") as f:
            out.writestr(entry, f.read(), compresslevel=9)
PYTHON

cd "$build/release"
sha256sum "$name.zip" >SHA256SUMS
echo "== $build/release/$name.zip"
unzip -l "$name.zip" | sed -n '4,9p'
echo "SHA256 $(cut -d' ' -f1 SHA256SUMS)"
