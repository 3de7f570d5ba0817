#!/usr/bin/env python3
"""Prints src/scan/CodeFrequency.h: how often each byte stands in x86-64 machine code, and
which pairs of adjacent bytes are the most common. The scanner anchors each pattern where
code holds its bytes least often.

It counts over the code sections of the 64-bit Windows programs given on the command
line. The benchmarks measure Wine's DLLs and a library built by Microsoft's toolchain; to
keep the table apart from both, give it the other programs Wine installs (built by MinGW)
and the addons built by Microsoft's compiler, as the game is, that
scripts/fetch-msvc-code.sh corpus fetches:

    tools/code_frequency.py $(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/* | grep -v '\\.dll$') \\
        build/msvc-corpus/*.dll | clang-format > src/scan/CodeFrequency.h

How many pairs it lists is a measurement: with the 1536 most common, the scan of the
benchmarks' code built by Microsoft's compiler lets as few candidates through as with all
of them; with 1024, about four times as many (bench/NOTES.md).
"""
import collections
import math
import sys

from pe_code import code_sections

LISTED = 1536
FITTED = range(32, LISTED)  # the ranks the power law is fitted over


def main(paths):
    single = collections.Counter()
    adjacent = collections.Counter()
    total = 0
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for section in code_sections(data):
            single.update(section)
            adjacent.update(zip(section, section[1:]))
            total += len(section)
    ranked = sorted(adjacent.items(), key=lambda item: (-item[1], item[0]))[:LISTED]
    # A pair's share falls with its rank as a power law: log share = log c - e log rank.
    xs = [math.log(rank + 1) for rank in FITTED]
    ys = [math.log(ranked[rank][1] / total) for rank in FITTED]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    exponent = -sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    first = math.exp(my + exponent * mx)
    shares = ", ".join(str(max(1, round(single[b] * 1e6 / total))) for b in range(256))
    pairs = ", ".join(f"0x{a:02X}{b:02X}" for (a, b), _ in ranked)
    print(f"""\
// How often bytes stand in x86-64 machine code: {total} bytes of code from {len(paths)}
// programs built by MinGW and by Microsoft's compiler. Made by tools/code_frequency.py.
#pragma once

#include <cstdint>

namespace brassvane::scan {{

// Each byte's share of positions, in parts per million (never 0).
inline constexpr std::uint32_t kByteSharePpm[256] = {{{shares}}};

// The {LISTED} most common pairs of adjacent bytes (first byte << 8 | second), the most
// common first. The share of the pair at rank r (from 1) is close to
// kPairShareAtRankOne * r^-kPairShareExponent; a pair not listed is rarer than the last.
inline constexpr double kPairShareAtRankOne = {first:.4g};
inline constexpr double kPairShareExponent = {exponent:.4f};
inline constexpr std::uint16_t kCommonPairs[] = {{{pairs}}};

}}  // namespace brassvane::scan""")


if __name__ == "__main__":
    main(sys.argv[1:])
