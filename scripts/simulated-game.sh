#!/usr/bin/env bash
# Builds Brass Vane's dinput8.dll and runs it in the simulated game under Wine: a program
# named DarkSoulsIII.exe that carries the game's patterns as real code and loads the
# library the way the game does. Tells the story of a visit to the vendor with every
# offer, then the chain-load cases and an unknown build of the game, and leaves a
# stripped copy of the library, ready to install, at build/dinput8.dll, and beside it
# build/brassvane-check.exe, which checks a build of the game before it starts. Exits
# non-zero when anything did not hold.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
bash "$root/scripts/install-packages.sh"
cd "$root"

cmake --preset windows -B "$build/windows" >/dev/null
# The runs below and what they need are one list: each run of the simulated game or of the
# check carries the label simulated_game, and brassvane_simulated_game_runs builds what the
# runs name (tests/CMakeLists.txt).
cmake --build "$build/windows" --target brassvane_simulated_game_runs brassvane_dinput8 brassvane_check
bash "$root/scripts/strip-dll.sh" "$build/windows/src/dinput8.dll" "$build/dinput8.dll"
bash "$root/scripts/strip-dll.sh" "$build/windows/src/brassvane-check.exe" "$build/brassvane-check.exe"
echo "== build/dinput8.dll imports only system libraries:"
x86_64-w64-mingw32-objdump -p "$build/dinput8.dll" | sed -n 's/^\tDLL Name: /   /p'

cd "$build/windows"
status=0
echo
echo "== a visit to the vendor with every offer"
ctest -R '^simulated_game_story$' -V --output-on-failure >story.out 2>&1 || status=1
sed -n 's/^[0-9]*: //p' story.out | grep -E '^ +[0-9.]+ s  |^FAILED' || true
echo
echo "== the other runs: chain-loading, this library named twice, unknown builds, the log,"
echo "   and brassvane-check on the known build and the other one"
# Side by side: each works in folders of its own, and they wait on the game's clock more
# than on the processor.
ctest -L '^simulated_game$' -E '^simulated_game_story$' --output-on-failure \
    -j "$((2 * $(nproc)))" >others.out 2>&1 || status=1
sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([a-z_]*\(simulated_game\|brassvane_check\)[^ ]*\) [ .*]*\([A-Za-z]*\).*/   \3  \1/p' \
    others.out
if ((status != 0)); then
    echo "something did not hold: see $build/windows/story.out and $build/windows/others.out"
fi
exit "$status"
