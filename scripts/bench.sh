#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised, no sanitizers): the binding scan by tier
# against the floor, the shops and the worker natively, then the whole attach of the
# library under Wine. Extra arguments go to the native benchmark programs, e.g.
# --benchmark_repetitions=5. BRASS_VANE_ATTACH_RUNS sets how many times the attach is
# measured (15 by default), each in a process of its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
bash "$root/scripts/install-packages.sh"
cd "$root"

cmake --preset native -B "$build/native" >/dev/null
cmake --build "$build/native" --target brassvane_scan_bench brassvane_shop_bench \
    brassvane_service_bench
"$build/native/bench/brassvane_scan_bench" "$@"
"$build/native/bench/brassvane_shop_bench" "$@"
"$build/native/bench/brassvane_service_bench" "$@"

echo
echo "== the whole attach under Wine: DarkSoulsIII.exe with 64 MiB of code, the patterns near its end"
cmake --preset windows -B "$build/windows" -DBRASS_VANE_ATTACH_BENCH=ON >/dev/null
cmake --build "$build/windows" --target brassvane_attach_bench
export WINEPREFIX="$build/windows/wineprefix" WINEDEBUG=-all
bash "$root/scripts/wine-prefix.sh"
folder=$(winepath -w "$build/windows/attach-bench")
runs=${BRASS_VANE_ATTACH_RUNS:-15}
for ((run = 0; run < runs; run++)); do
    (cd "$build/windows/attach-bench" && wine DarkSoulsIII.exe "$folder")
done | awk '
    { floor[NR] = $2; proxy[NR] = $4; ours[NR] = $6; scan[NR] = $8;
      over[NR] = ($6 - $4) / $2; rest[NR] = ($6 - $4 - $8) / $2; found += $10 }
    function median(a, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return a[int((n + 1) / 2)]
    }
    END {
        n = NR
        printf "%d runs (medians): floor (one SIMD read of the 64 MiB) %.2f ms, bare proxy %.2f ms, Brass Vane %.2f ms, its binding alone %.2f ms\n",
            n, median(floor, n), median(proxy, n), median(ours, n), median(scan, n)
        printf "attach over the bare proxy: %.2fx the floor; of that, besides the binding: %.2fx the floor\n",
            median(over, n), median(rest, n)
        if (found != n) { print "the binding did not find every place"; exit 1 }
    }'
