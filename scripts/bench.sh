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
    # A first start (no record of the places) and a repeat start (the record the first
    # left), one after the other, so that drift of the machine weighs on both alike.
    for ((run = 0; run < runs; run++)); do
        for start in first repeat; do
            (cd "$tree/$image" && wine DarkSoulsIII.exe "$folder" "$start")
        done
    done | awk '
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return a[int((n + 1) / 2)]
        }
        # The median of one column of one kind of start.
        function column(values, m,   r, c) {
            for (r = 1; r <= runs[m]; r++) c[r] = values[m, r]
            return median(c, runs[m])
        }
        { m = $1; r = ++runs[m]
          floor[m, r] = $3; proxy[m, r] = $5; ours[m, r] = $7; scan[m, r] = $9; found[m] += $11
          used[m] += $13
          over[m, r] = ($7 - $5) / $3
          # The steps of the attach as the log names them, each after a bar: name milliseconds.
          parts = split($0, part, / \| /)
          for (i = 2; i <= parts; i++) {
              match(part[i], / [^ ]+$/)
              name = substr(part[i], 1, RSTART - 1)
              if (!((m, name) in seen)) { seen[m, name] = 1; names[m, ++count[m]] = name }
              steps[m, name, r] = substr(part[i], RSTART + 1)
          }
          loading[m, r] = $7 - steps[m, "attach", r]
        }
        END {
            bad = 0
            split("first repeat", starts, " ")
            for (s = 1; s <= 2; s++) {
                m = starts[s]; n = runs[m]
                if (n == 0) { print "no " m " start was measured"; bad = 1; continue }
                printf "%s start, %d runs (medians): floor (one SIMD read of the 64 MiB) %.2f ms, bare proxy %.2f ms, Brass Vane %.2f ms, a scan of the image alone %.2f ms\n",
                    m, n, column(floor, m), column(proxy, m), column(ours, m), column(scan, m)
                printf "  attach over the bare proxy: %.2fx the floor\n", column(over, m)
                printf "  where the attach goes (ms, medians): loading the library before and around its entry point %.2f", column(loading, m)
                for (k = 1; k <= count[m]; k++) {
                    name = names[m, k]
                    for (r = 1; r <= n; r++) col[m, r] = steps[m, name, r]
                    printf "; %s %.2f", name == "attach" ? "on the loader'"'"'s thread in all" : name, column(col, m)
                }
                printf "\n  the places came from the record in %d of %d starts\n", used[m], n
                if (found[m] != n) { print "the binding did not find every place"; bad = 1 }
                if ((m == "first" && used[m] != 0) || (m == "repeat" && used[m] != n)) {
                    print "  (a " m " start should " (m == "first" ? "not use" : "use") " the record)"; bad = 1
                }
            }
            exit bad
        }'
done
