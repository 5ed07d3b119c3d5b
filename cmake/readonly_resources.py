"""Clears the write bit of a linked image's .rsrc section: resources are only ever read, and the
linker marks the section writable because the resource compiler's object says data."""
import struct
import sys

IMAGE_SCN_MEM_WRITE = 0x80000000

with open(sys.argv[1], "r+b") as image:
    data = bytearray(image.read())
    pe = struct.unpack_from("<I", data, 60)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    for i in range(count):
        header = table + 40 * i
        if bytes(data[header:header + 8]).rstrip(b"\0") == b".rsrc":
            flags = struct.unpack_from("<I", data, header + 36)[0]
            struct.pack_into("<I", data, header + 36, flags & ~IMAGE_SCN_MEM_WRITE)
    image.seek(0)
    image.write(data)
