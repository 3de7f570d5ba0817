#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised, no sanitizers): the binding scan by tier
# against the floor, the shops and the worker natively, the whole run of brassvane-check
# (natively, and the Windows one under Wine) against cat of the same file, then the whole
# attach of the library under Wine, with where its time goes. The scan and the attach are
# measured on two images: Wine's DLLs (built by MinGW) and a library built by Microsoft's
# toolchain, as the game is (scripts/fetch-msvc-code.sh image fetches it). Extra arguments
# go to the native benchmark programs, e.g. --benchmark_repetitions=5.
# BRASS_VANE_ATTACH_RUNS sets how many times the attach is measured (15 by default), each
# in a process of its own.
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

echo
echo "== brassvane-check over the attach benchmark's programs, the whole run against cat of the file"
cmake --build "$build/native" --target brassvane_check_bench brassvane_check
cmake --build "$tree" --target brassvane_check
BRASS_VANE_CHECK_IMAGES="$tree/attach-bench/DarkSoulsIII.exe:$tree/attach-bench-msvc/DarkSoulsIII.exe" \
    BRASS_VANE_CHECK_TOOL="$build/native/src/brassvane-check" \
    BRASS_VANE_CHECK_WINE_TOOL="$tree/src/brassvane-check.exe" \
    "$build/native/bench/brassvane_check_bench" "$@"
runs=${BRASS_VANE_ATTACH_RUNS:-15}
for image in attach-bench attach-bench-msvc; do
    echo
    case $image in
        attach-bench) echo "== the whole attach under Wine: 64 MiB of Wine's code (MinGW-built), the patterns near its end" ;;
        *) echo "== the whole attach under Wine: 64 MiB of code built by Microsoft's toolchain, the patterns near its end" ;;
    esac
    folder=$(winepath -w "$tree/$image")
    # Every kind of start in each run, one after the other, so that drift of the machine
    # weighs on all alike: the page-in floor, a first start (no record of the places) and a
    # repeat start (the record the first left) as a player's system meets them, with the
    # game's pages brought in as they are touched, and the same two with the image read
    # before the libraries load, which leaves the library's own work.
    for ((run = 0; run < runs; run++)); do
        for start in pagein paged-first paged-repeat first repeat; do
            # A player's start after an update or a reboot reads the game's program from
            # the disk: out of the system's file cache, whose state would otherwise decide
            # the page-in floor (about 3.5 ms cached, 23 ms from the disk here).
            if [ "$start" != first ] && [ "$start" != repeat ]; then
                dd if="$tree/$image/DarkSoulsIII.exe" iflag=nocache count=0 status=none
            fi
            (cd "$tree/$image" && wine DarkSoulsIII.exe "$folder" "$start")
        done
    done | awk '
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return a[int((n + 1) / 2)]
        }
        # The median of one measure over the runs of one kind of start.
        function column(m, key,   r, c) {
            for (r = 1; r <= runs[m]; r++) c[r] = value[m, key, r]
            return median(c, runs[m])
        }
        # A line: the kind of start, then measures as name and value; after a bar, the
        # attach as the log tells it: "record R | attach T | step t | step t ...".
        { m = $1; r = ++runs[m]
          split($0, part, / \| /)
          n = split(part[1], field, " ")
          for (i = 2; i < n; i += 2) value[m, field[i], r] = field[i + 1]
          if (m == "pagein") next
          value[m, "over", r] = value[m, "ours", r] - value[m, "proxy", r]
          found[m] += value[m, "found", r]
          parts = split($0, part, / \| /)
          for (i = 2; i <= parts; i++) {
              match(part[i], / [^ ]+$/)
              name = substr(part[i], 1, RSTART - 1)
              if (name == "record") { used[m] += substr(part[i], RSTART + 1); continue }
              if (!((m, name) in seen)) { seen[m, name] = 1; names[m, ++count[m]] = name }
              value[m, "step " name, r] = substr(part[i], RSTART + 1)
          }
          value[m, "loading", r] = value[m, "ours", r] - value[m, "step attach", r]
        }
        # Where the attach of one kind of start goes, as its log tells it.
        function steps(m,   k, name) {
            printf "  where the attach goes (ms, medians): loading the library before and around its entry point %.2f", column(m, "loading")
            for (k = 1; k <= count[m]; k++) {
                name = names[m, k]
                printf "; %s %.2f", name == "attach" ? "on the loader'"'"'s thread in all" : name, column(m, "step " name)
            }
            printf "\n"
        }
        function checked(m, wanted) {
            if (runs[m] == 0) { print "no " m " start was measured"; bad = 1; return 0 }
            if (found[m] != runs[m]) { print "  (the binding did not find every place in a " m " start)"; bad = 1 }
            if (used[m] != (wanted ? runs[m] : 0)) {
                print "  (a " m " start should " (wanted ? "use" : "not use") " the record: it did in " used[m] + 0 " of " runs[m] ")"; bad = 1
            }
            return 1
        }
        END {
            bad = 0
            if (runs["pagein"] == 0) { print "no page-in floor was measured"; exit 1 }
            pagein = column("pagein", "pagein"); floor = column("pagein", "floor")
            proxyPages = column("pagein", "pages")
            printf "As a player meets it, the game'"'"'s pages brought in as they are touched (%d runs, medians):\n", runs["pagein"]
            printf "  page-in floor (one first pass over the 64 MiB from the disk, after the bare proxy alone) %.2f ms; SIMD floor (one read, every page in) %.2f ms; the bare proxy leaves %d pages of the image in\n", pagein, floor, proxyPages
            split("paged-first paged-repeat", starts, " ")
            for (s = 1; s <= 2; s++) {
                m = starts[s]
                if (!checked(m, s == 2)) continue
                over[m] = column(m, "over")
                printf "  %s start: the attach over the bare proxy %.2f ms = %.2fx the page-in floor = %.2fx the SIMD floor; %d pages of the image in, %d more than the bare proxy\n",
                    substr(m, 7), over[m], over[m] / pagein, over[m] / floor, column(m, "pages"), column(m, "pages") - proxyPages
                steps(m)
            }
            if (over["paged-first"] > 0)
                printf "  a repeat start costs %.3f of a first (1/%.0f)\n", over["paged-repeat"] / over["paged-first"], over["paged-first"] / over["paged-repeat"]
            printf "With the image read before the libraries load, every page in: the library'"'"'s own work\n"
            split("first repeat", starts, " ")
            for (s = 1; s <= 2; s++) {
                m = starts[s]
                if (!checked(m, s == 2)) continue
                printf "  %s start, %d runs (medians): floor (one SIMD read of the 64 MiB) %.2f ms, bare proxy %.2f ms, Brass Vane %.2f ms, a scan of the image alone %.2f ms\n",
                    m, runs[m], column(m, "floor"), column(m, "proxy"), column(m, "ours"), column(m, "scan")
                for (r = 1; r <= runs[m]; r++) value[m, "ratio", r] = value[m, "over", r] / value[m, "floor", r]
                printf "    attach over the bare proxy: %.2fx the floor\n", column(m, "ratio")
                steps(m)
            }
            exit bad
        }'
done
