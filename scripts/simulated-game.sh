#!/usr/bin/env bash
# Builds Brass Vane's dinput8.dll and runs it in the simulated game under Wine: a program
# named DarkSoulsIII.exe that carries the game's patterns as real code and loads the
# library the way the game does. Prints what each scenario checked, and leaves a
# stripped copy of the library, ready to install, at build/dinput8.dll.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
bash "$root/scripts/install-packages.sh"

cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build/windows" --target brassvane_dinput8 brassvane_simulated_game
x86_64-w64-mingw32-strip -o "$build/dinput8.dll" "$build/windows/src/dinput8.dll"
echo "== imports of build/dinput8.dll (system libraries only):"
x86_64-w64-mingw32-objdump -p "$build/dinput8.dll" | sed -n 's/^\tDLL Name: /   /p'

export WINEPREFIX="$build/windows/wineprefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
(cd "$build/windows" && ctest -R simulated_game --output-on-failure -V | grep -E '^[0-9]+: (ok|FAILED|lineup)|Test #')
