#!/usr/bin/env python3
"""Writes SIZE bytes of real x86-64 machine code to OUT: the code sections of the 64-bit
Windows DLLs in FOLDER, in name order, repeated if need be.

    code_blob.py OUT SIZE FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from pe_code import code_sections  # noqa: E402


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
