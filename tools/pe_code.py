"""The code sections of a 64-bit Windows PE file, for the scripts that measure machine code."""
import struct

IMAGE_SCN_CNT_CODE = 0x20


def code_sections(data):
    """Yields the raw bytes of every code section of an x86-64 PE file (nothing otherwise)."""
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
