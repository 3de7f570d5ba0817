#!/usr/bin/env python3
"""Writes SIZE bytes of real x86-64 machine code to OUT: the code sections of the 64-bit
Windows DLLs in FOLDER, in name order, repeated if need be.

    code_blob.py OUT SIZE FOLDER
"""
import os
import struct
import sys

IMAGE_SCN_CNT_CODE = 0x20


def code_sections(data):
    if data[:2] != b"MZ":
        return
    nt = struct.unpack_from("<i", data, 0x3C)[0]
    if data[nt:nt + 4] != b"PE\0\0" or struct.unpack_from("<H", data, nt + 4)[0] != 0x8664:
        return
    count = struct.unpack_from("<H", data, nt + 6)[0]
    table = nt + 24 + struct.unpack_from("<H", data, nt + 20)[0]
    for i in range(count):
        header = table + 40 * i
        raw_size, raw_offset = struct.unpack_from("<II", data, header + 16)
        if struct.unpack_from("<I", data, header + 36)[0] & IMAGE_SCN_CNT_CODE:
            yield data[raw_offset:raw_offset + raw_size]


def main(out, size, folder):
    size = int(size)
    code = bytearray()
    for name in sorted(os.listdir(folder)):
        if name.endswith(".dll"):
            with open(os.path.join(folder, name), "rb") as f:
                for section in code_sections(f.read()):
                    code += section
        if len(code) >= size:
            break
    if not code:
        sys.exit(f"no x86-64 code in {folder}")
    blob = (code * (size // len(code) + 1))[:size]
    with open(out, "wb") as f:
        f.write(blob)


if __name__ == "__main__":
    main(*sys.argv[1:])
