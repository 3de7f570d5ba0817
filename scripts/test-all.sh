#!/usr/bin/env bash
# Runs every test of Brass Vane on a Debian machine, as root: installs what is missing,
# checks the formatting, runs the native tests under AddressSanitizer and
# UndefinedBehaviorSanitizer and again under ThreadSanitizer, cross-builds the Windows
# tree (MinGW-w64) and runs its tests under Wine, and fuzzes the INI reader and the
# pattern scanner for a bounded time each (BRASS_VANE_FUZZ_SECONDS, 45 by default). The
# soak of random visits runs its 10,000 visits in the first tree and 1,000 in the slower
# ones (BRASS_VANE_SOAK_VISITS sets them all).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/install-packages.sh"

echo "== formatting"
cd "$root"
git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== native build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRASS_VANE_SANITIZE=ON -DBRASS_VANE_WERROR=ON -DBRASS_VANE_BENCHMARKS=ON >/dev/null
cmake --build "$build/native" -j "$jobs"
(cd "$build/native" && ctest --output-on-failure -j "$jobs")

echo "== native build (ThreadSanitizer)"
cmake -S "$root" -B "$build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRASS_VANE_TSAN=ON -DBRASS_VANE_WERROR=ON -DBRASS_VANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build/tsan" -j "$jobs"
(cd "$build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
    BRASS_VANE_SOAK_VISITS=${BRASS_VANE_SOAK_VISITS:-1000} ctest --output-on-failure -j "$jobs")

echo "== Windows build, tests under Wine"
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DBRASS_VANE_WERROR=ON >/dev/null
cmake --build "$build/windows" -j "$jobs"
export WINEPREFIX="$build/windows/wineprefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
(cd "$build/windows" && BRASS_VANE_SOAK_VISITS=${BRASS_VANE_SOAK_VISITS:-1000} ctest --output-on-failure)

echo "== fuzzing the INI reader and the pattern scanner (libFuzzer, AddressSanitizer)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRASS_VANE_FUZZ=ON -DBRASS_VANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build/fuzz" --target brassvane_ini_fuzz brassvane_scan_fuzz
# New finds go to the build's corpus; the committed one holds seeds and past crashes.
for target in ini scan; do
    mkdir -p "$build/fuzz/corpus/$target"
    echo "-- $target"
    "$build/fuzz/fuzz/brassvane_${target}_fuzz" -max_total_time="${BRASS_VANE_FUZZ_SECONDS:-45}" \
        -print_final_stats=1 "$build/fuzz/corpus/$target" "$root/fuzz/corpus/$target" 2>&1 |
        tail -n 12
done
