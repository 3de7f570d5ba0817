#!/usr/bin/env python3
"""Prints the byte-pair frequency tables of x86-64 machine code that the scanner uses to
anchor each pattern where the SIMD filter tests first.

It counts, over the executable sections of the 64-bit Windows programs given on the
command line, every pair of adjacent bytes and every pair of bytes two apart, and prints
the most common pairs of each kind with their share in parts per billion, as C++
initialisers. Pairs it does not list are rarer than the last one it does.

The benchmarks' images are Wine's DLLs and a library built by Microsoft's toolchain; to
keep the table apart from both, give the other programs Wine installs (built by MinGW)
and the addons built by Microsoft's compiler that scripts/fetch-msvc-code.sh corpus
fetches (the game is built by it):

    tools/pair_frequency.py $(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/* | grep -v '\\.dll$') \\
        build/msvc-corpus/*.dll
"""
import collections
import sys

from pe_code import code_sections

LISTED = 4096  # pairs of each kind


def main(paths):
    adjacent = collections.Counter()
    apart = collections.Counter()
    total = 0
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for section in code_sections(data):
            adjacent.update(zip(section, section[1:]))
            apart.update(zip(section, section[2:]))
            total += len(section)
    print(f"// {total} bytes of code from {len(paths)} programs")
    for name, counter in (("kAdjacentPairPpb", adjacent), ("kApartPairPpb", apart)):
        pairs = sorted(counter.items(), key=lambda item: (-item[1], item[0]))[:LISTED]
        pairs.sort()
        print(f"inline constexpr PairShare {name}[] = {{")
        line = []
        for (first, second), count in pairs:
            line.append(f"{{0x{first:02X}{second:02X}, {max(1, round(count * 1e9 / total))}}}")
            if len(line) == 6:
                print("    " + ", ".join(line) + ",")
                line = []
        if line:
            print("    " + ", ".join(line) + ",")
        print("};")


if __name__ == "__main__":
    main(sys.argv[1:])
