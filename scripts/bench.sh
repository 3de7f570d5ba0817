#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised, no sanitizers): the binding scan by tier
# against the floor, the shops and the worker natively, then the whole attach of the
# library under Wine, with where its time goes. The scan and the attach are measured on
# two images: Wine's DLLs (built by MinGW) and a library built by Microsoft's toolchain,
# as the game is (scripts/fetch-msvc-code.sh image fetches it). Extra arguments go to the native
# benchmark programs, e.g. --benchmark_repetitions=5. BRASS_VANE_ATTACH_RUNS sets how
# many times the attach is measured (15 by default), each in a process of its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
bash "$root/scripts/install-packages.sh"
cd "$root"
msvc="$build/msvc-code"
bash "$root/scripts/fetch-msvc-code.sh" image "$msvc"

cmake --preset native -B "$build/native" >/dev/null
cmake --build "$build/native" --target brassvane_scan_bench brassvane_shop_bench \
    brassvane_service_bench
BRASS_VANE_MSVC_CODE_DIR="$msvc" "$build/native/bench/brassvane_scan_bench" "$@"
"$build/native/bench/brassvane_shop_bench" "$@"
"$build/native/bench/brassvane_service_bench" "$@"

# A tree of its own, so that the test command's Windows tree builds no 64 MiB programs.
tree="$build/windows-bench"
cmake --preset windows -B "$tree" -DBRASS_VANE_ATTACH_BENCH=ON \
    -DBRASS_VANE_MSVC_CODE_DIR="$msvc" >/dev/null
cmake --build "$tree" --target brassvane_attach_bench brassvane_attach_bench_msvc
export WINEPREFIX="$tree/wineprefix" WINEDEBUG=-all
bash "$root/scripts/wine-prefix.sh"
runs=${BRASS_VANE_ATTACH_RUNS:-15}
for image in attach-bench attach-bench-msvc; do
    echo
    case $image in
        attach-bench) echo "== the whole attach under Wine: 64 MiB of Wine's code (MinGW-built), the patterns near its end" ;;
        *) echo "== the whole attach under Wine: 64 MiB of code built by Microsoft's toolchain, the patterns near its end" ;;
    esac
    folder=$(winepath -w "$tree/$image")
    for ((run = 0; run < runs; run++)); do
        (cd "$tree/$image" && wine DarkSoulsIII.exe "$folder")
    done | awk '
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return a[int((n + 1) / 2)]
        }
        { floor[NR] = $2; proxy[NR] = $4; ours[NR] = $6; scan[NR] = $8;
          over[NR] = ($6 - $4) / $2; found += $10
          # The steps of the attach as the log tells them, name=milliseconds.
          for (i = 11; i <= NF; i++) {
              split($i, kv, "=")
              if (!(kv[1] in seen)) { seen[kv[1]] = 1; names[++count] = kv[1] }
              steps[kv[1], NR] = kv[2]
          }
          loading[NR] = $6 - steps["attach", NR]
        }
        END {
            n = NR
            printf "%d runs (medians): floor (one SIMD read of the 64 MiB) %.2f ms, bare proxy %.2f ms, Brass Vane %.2f ms, its binding alone %.2f ms\n",
                n, median(floor, n), median(proxy, n), median(ours, n), median(scan, n)
            printf "attach over the bare proxy: %.2fx the floor\n", median(over, n)
            printf "where the attach goes (ms, medians): loading the library before and around its entry point %.2f", median(loading, n)
            for (k = 1; k <= count; k++) {
                for (r = 1; r <= n; r++) column[r] = steps[names[k], r]
                name = names[k]; gsub("_", " ", name); sub("game s", "game'"'"'s", name)
                printf "; %s %.2f", name == "attach" ? "on the loader'"'"'s thread in all" : name, median(column, n)
            }
            printf "\n"
            if (found != n) { print "the binding did not find every place"; exit 1 }
        }'
done
