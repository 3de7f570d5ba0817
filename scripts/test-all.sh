#!/usr/bin/env bash
# Runs every test of Brass Vane on a Debian machine, as root: installs what is missing,
# checks the formatting, runs the native tests under AddressSanitizer and
# UndefinedBehaviorSanitizer and again under ThreadSanitizer, runs scripts/simulated-game.sh
# in a tree of its own from nothing, cross-builds the Windows tree (MinGW-w64) and runs its
# other tests under Wine, checks that the release's brassVane.ini is the file the library
# writes, runs the native brassvane-check on the simulated game's programs, and fuzzes the
# INI reader, the pattern scanner, the reader of the places record and the layout of a
# program's file side by side for a bounded time each (BRASS_VANE_FUZZ_SECONDS, 30 by
# default). The soak of random visits runs its 10,000 visits in the first tree, 1,000
# under Wine and 100 under ThreadSanitizer, where it runs on one thread and finds nothing
# new (BRASS_VANE_SOAK_VISITS sets them all). Each tree is a preset of CMakePresets.json.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/install-packages.sh"
cd "$root"

# Configures and builds one preset's tree under $build.
tree() {
    local preset=$1
    shift
    cmake --preset "$preset" -B "$build/$preset" >/dev/null
    cmake --build "$build/$preset" -j "$jobs" "$@"
}

echo "== formatting"
git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== native build (AddressSanitizer, UndefinedBehaviorSanitizer)"
tree sanitizer
(cd "$build/sanitizer" && ctest --output-on-failure -j "$jobs")

echo "== native build (ThreadSanitizer)"
tree tsan
(cd "$build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
    BRASS_VANE_SOAK_VISITS=${BRASS_VANE_SOAK_VISITS:-100} ctest --output-on-failure -j "$jobs")

# The README's first command as a newcomer meets it: in a tree of its own, built from
# nothing (its Wine prefix too), so that a run that needs a target it does not build
# fails here. It runs every test labelled simulated_game; the Windows tree below runs the
# rest.
echo "== the simulated game from nothing (scripts/simulated-game.sh)"
demo=$build/simulated-game
rm -rf "$demo"
BRASS_VANE_BUILD_DIR=$demo bash "$root/scripts/simulated-game.sh"

echo "== Windows build, tests under Wine"
tree windows
(cd "$build/windows" && BRASS_VANE_SOAK_VISITS=${BRASS_VANE_SOAK_VISITS:-1000} \
    ctest --output-on-failure -LE '^simulated_game$')

echo "== brassvane-check, built natively, on the simulated game's programs"
cmake -DCHECKER="$build/sanitizer/src/brassvane-check" \
    -DGAME="$demo/windows/simgame-check/DarkSoulsIII.exe" \
    -DOTHER="$demo/windows/simgame-other-build/DarkSoulsIII.exe" \
    -DWORKDIR="$demo/windows/simgame-runs/check_native" -P tests/check/CheckRun.cmake >/dev/null
echo "1 passed, 0 failed"

echo "== the release's brassVane.ini is the one the library writes on a first start"
"$build/sanitizer/brassvane_default_ini" "$build/default-ini"
cmp "$build/default-ini/brassVane.ini" "$demo/windows/simgame-runs/goods_shop/brassVane.ini"
echo "1 passed, 0 failed"

echo "== fuzzing the INI reader, the pattern scanner, the places record and the layout of a program's file (libFuzzer, AddressSanitizer)"
tree fuzz --target brassvane_ini_fuzz brassvane_scan_fuzz brassvane_places_fuzz brassvane_image_fuzz
# New finds go to the build's corpus; the committed one holds seeds and past crashes.
# They run side by side, sharing the cores. Once all are done, each one's last lines are
# shown, or all it said if it failed.
fuzzers=()
for target in ini scan places image; do
    mkdir -p "$build/fuzz/corpus/$target"
    "$build/fuzz/fuzz/brassvane_${target}_fuzz" -max_total_time="${BRASS_VANE_FUZZ_SECONDS:-30}" \
        -print_final_stats=1 "$build/fuzz/corpus/$target" "$root/fuzz/corpus/$target" \
        >"$build/fuzz/$target.out" 2>&1 &
    fuzzers+=("$target:$!")
done
failed=0
for fuzzer in "${fuzzers[@]}"; do
    target=${fuzzer%%:*}
    echo "-- $target"
    if wait "${fuzzer#*:}"; then
        tail -n 12 "$build/fuzz/$target.out"
    else
        cat "$build/fuzz/$target.out"
        failed=1
    fi
done
exit "$failed"
