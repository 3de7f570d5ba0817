#!/usr/bin/env python3
"""Prints the byte frequency table of x86-64 machine code that the scanner uses to
pick rare anchor bytes.

It counts the bytes of the executable sections of the 64-bit Windows DLLs given on the
command line (Wine's are a good sample of compiler output) and prints, for each byte
value, its share of all bytes in parts per million, as a C++ initialiser.

    tools/byte_frequency.py /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll
"""
import sys

from pe_code import code_sections


def main(paths):
    counts = [0] * 256
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for section in code_sections(data):
            for value in range(256):
                counts[value] += section.count(value)
    total = sum(counts) or 1
    ppm = [max(1, round(c * 1_000_000 / total)) for c in counts]
    for row in range(0, 256, 16):
        print("    " + ", ".join(f"{v}" for v in ppm[row:row + 16]) + ",")


if __name__ == "__main__":
    main(sys.argv[1:])
