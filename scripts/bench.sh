#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised, no sanitizers). Extra arguments go to the
# benchmark program, e.g. --benchmark_repetitions=5.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target brassvane_scan_bench brassvane_shop_bench brassvane_service_bench
"$build/bench/brassvane_scan_bench" "$@"
"$build/bench/brassvane_shop_bench" "$@"
"$build/bench/brassvane_service_bench" "$@"
