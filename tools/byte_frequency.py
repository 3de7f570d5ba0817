#!/usr/bin/env python3
"""Prints the byte frequency table of x86-64 machine code that the scanner uses to
pick rare anchor bytes.

It counts the bytes of the executable sections of the 64-bit Windows DLLs given on the
command line (Wine's are a good sample of compiler output) and prints, for each byte
value, its share of all bytes in parts per million, as a C++ initialiser.

    tools/byte_frequency.py /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll
"""
import struct
import sys

IMAGE_SCN_CNT_CODE = 0x20


def code_sections(data):
    if data[:2] != b"MZ":
        return
    nt = struct.unpack_from("<i", data, 0x3C)[0]
    if data[nt:nt + 4] != b"PE\0\0":
        return
    machine, count = struct.unpack_from("<HH", data, nt + 4)
    if machine != 0x8664:
        return
    optional_size = struct.unpack_from("<H", data, nt + 20)[0]
    table = nt + 24 + optional_size
    for i in range(count):
        header = table + 40 * i
        raw_size, raw_offset = struct.unpack_from("<II", data, header + 16)
        characteristics = struct.unpack_from("<I", data, header + 36)[0]
        if characteristics & IMAGE_SCN_CNT_CODE:
            yield data[raw_offset:raw_offset + raw_size]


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
