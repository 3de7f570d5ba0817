#!/usr/bin/env bash
# Runs every test of Brass Vane on a Debian machine, as root: installs what is missing,
# then runs the stages, each a preset's tree of CMakePresets.json built once:
#
#   format    the formatting (clang-format)
#   native    the native tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
#             and the fuzz targets, in the same tree
#   tsan      the same tests under ThreadSanitizer (clang)
#   windows   scripts/simulated-game.sh in a tree of its own from nothing, as a newcomer
#             meets it; the rest of the Windows tests built into that same tree and run
#             under Wine, side by side; then brassvane-check built natively on the simulated
#             game's programs, and the release's brassVane.ini against the one the library
#             wrote on its first start
#   fuzz      the INI reader, the pattern scanner, the reader of the places record and the
#             layout of a program's file under libFuzzer, side by side, for a bounded time
#             each (BRASS_VANE_FUZZ_SECONDS, 30 by default): the native tree's targets
#
#   scripts/test-all.sh [STAGE...]    every stage when none is named
#
# The stages run side by side, each its output held until it ends and then shown in this
# order, so that the cores are kept busy to the end: compiling is most of the work, and the
# Windows stage mostly waits on the simulated game's real-time sleeps. The fuzzers run last,
# on their own, as long as they would have alone. The soak of random visits runs its 10,000
# visits natively, 1,000 under Wine and 100 under ThreadSanitizer, where it runs on one
# thread and finds nothing new (BRASS_VANE_SOAK_VISITS sets them all). Each stage says how
# long it took; the script fails when any stage did.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
jobs=$(nproc)
all=(format native tsan windows fuzz)
stages=("$@")
((${#stages[@]})) || stages=("${all[@]}")
for stage in "${stages[@]}"; do
    [[ " ${all[*]} " == *" $stage "* ]] || {
        echo "usage: scripts/test-all.sh [${all[*]}]..." >&2
        exit 2
    }
done
wants() { [[ " ${stages[*]} " == *" $1 "* ]]; }

bash "$root/scripts/install-packages.sh"
cd "$root"
start=$SECONDS

# Configures and builds one preset's tree under $build.
tree() {
    local preset=$1
    shift
    cmake --preset "$preset" -B "$build/$preset" >/dev/null
    cmake --build "$build/$preset" -j "$jobs" "$@"
}

# Runs a stage in a shell of its own, which any failing command in it ends, and says how
# long it took and whether it passed. Never call it where its status is tested (`stage x ||
# ...`): bash ignores set -e inside such a call, the stage's shell included.
stage() {
    local name=$1 began=$SECONDS status
    (set -e; "$name")
    status=$?
    echo "-- $name: $((SECONDS - began)) s, $( ((status == 0)) && echo passed || echo FAILED)"
    return "$status"
}

format() {
    echo "== formatting"
    git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
}

native() {
    echo "== native build (AddressSanitizer, UndefinedBehaviorSanitizer), with the fuzz targets"
    tree sanitizer
    (cd "$build/sanitizer" && ctest --output-on-failure -j "$jobs")
}

tsan() {
    echo "== native build (ThreadSanitizer)"
    tree tsan
    (cd "$build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
        BRASS_VANE_SOAK_VISITS=${BRASS_VANE_SOAK_VISITS:-100} ctest --output-on-failure -j "$jobs")
}

# The README's first command as a newcomer meets it, in a tree of its own built from
# nothing (its Wine prefix too), so that a run that needs a target it does not build fails
# here; then every other Windows test, built into the same tree. The runs wait on the
# simulated game's clock more than on the processor, and each works in folders of its own.
demo=$build/simulated-game
windows() {
    echo "== the simulated game from nothing (scripts/simulated-game.sh)"
    rm -rf "$demo"
    BRASS_VANE_BUILD_DIR=$demo bash "$root/scripts/simulated-game.sh"
    echo "== the other Windows tests, in the same tree, under Wine"
    cmake --build "$demo/windows" -j "$jobs"
    (cd "$demo/windows" && BRASS_VANE_SOAK_VISITS=${BRASS_VANE_SOAK_VISITS:-1000} \
        ctest --output-on-failure -j "$((2 * jobs))" -LE '^simulated_game$')
}

# What needs both a native build and the Windows stage's programs.
across() {
    echo "== brassvane-check, built natively, on the simulated game's programs"
    cmake --preset sanitizer -B "$build/sanitizer" >/dev/null
    cmake --build "$build/sanitizer" -j "$jobs" --target brassvane_check brassvane_default_ini
    cmake -DCHECKER="$build/sanitizer/src/brassvane-check" \
        -DGAME="$demo/windows/simgame-check/DarkSoulsIII.exe" \
        -DOTHER="$demo/windows/simgame-other-build/DarkSoulsIII.exe" \
        -DWORKDIR="$demo/windows/simgame-runs/check_native" -P tests/check/CheckRun.cmake >/dev/null
    echo "1 passed, 0 failed"
    echo "== the release's brassVane.ini is the one the library writes on a first start"
    "$build/sanitizer/brassvane_default_ini" "$build/default-ini"
    cmp "$build/default-ini/brassVane.ini" "$demo/windows/simgame-runs/goods_shop/brassVane.ini"
    echo "1 passed, 0 failed"
}

fuzz() {
    echo "== fuzzing the INI reader, the pattern scanner, the places record and the layout of a program's file (libFuzzer, AddressSanitizer)"
    # The targets are the sanitizer tree's: built already when the native stage ran.
    tree sanitizer --target brassvane_ini_fuzz brassvane_scan_fuzz brassvane_places_fuzz \
        brassvane_image_fuzz
    # New finds go to the build's corpus; the committed one holds seeds and past crashes.
    # Once all are done, each one's last lines are shown, or all it said if it failed.
    local fuzzers=() target failed=0 fuzz=$build/sanitizer/fuzz
    for target in ini scan places image; do
        mkdir -p "$fuzz/corpus/$target"
        "$fuzz/brassvane_${target}_fuzz" -max_total_time="${BRASS_VANE_FUZZ_SECONDS:-30}" \
            -print_final_stats=1 "$fuzz/corpus/$target" "$root/fuzz/corpus/$target" \
            >"$fuzz/$target.out" 2>&1 &
        fuzzers+=("$target:$!")
    done
    for fuzzer in "${fuzzers[@]}"; do
        target=${fuzzer%%:*}
        echo "-- $target"
        if wait "${fuzzer#*:}"; then
            tail -n 12 "$fuzz/$target.out"
        else
            cat "$fuzz/$target.out"
            failed=1
        fi
    done
    return "$failed"
}

failed=()
# Runs stages side by side, each its output in a file, and shows each in turn once it ended.
side_by_side() {
    local name pids=()
    mkdir -p "$build"
    for name in "$@"; do
        (set +e; stage "$name") >"$build/$name.out" 2>&1 &
        pids+=("$!")
    done
    for name in "$@"; do
        wait "${pids[0]}" || failed+=("$name")
        pids=("${pids[@]:1}")
        cat "$build/$name.out"
    done
}
run() {
    set +e
    stage "$1"
    local status=$?
    set -e
    ((status == 0)) || failed+=("$1")
}
if wants format; then
    run format
fi
together=()
for name in native tsan windows; do
    wants "$name" && together+=("$name")
done
if ((${#together[@]})); then
    side_by_side "${together[@]}"
fi
if wants windows && [[ " ${failed[*]} " != *" windows "* ]]; then
    run across
fi
if wants fuzz; then
    run fuzz
fi
echo "== $((SECONDS - start)) s in all"
if ((${#failed[@]})); then
    echo "failed: ${failed[*]}"
    exit 1
fi
