#!/usr/bin/env python3
"""Writes the seeds of the wdb fuzz targets into fuzz/corpus/ (standard library
only, independent of the readers): stored key forms, and small pictures."""
import os
import struct
import zlib

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def write(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# wdb_keys: selector byte, then a body.
write("wdb_keys", "route_utf8", bytes([1]) + "Ausflug nach Köln  ".encode("utf-8") + b"\0\x01\x00")
write("wdb_keys", "route_1252", bytes([0]) + "Trip to Lake".encode("cp1252") + b"\0\x00\x01")
write("wdb_keys", "track_maneuver", bytes([3]) + b"ACTIVE LOG\0\x2a")
write("wdb_keys", "empty_name", bytes([2]) + b"\0\x01\x01")


def png(width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp(width, height, rgb):
    row = (bytes(rgb[::-1]) * width).ljust((width * 3 + 3) // 4 * 4, b"\0")
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def gif(width, height):
    # Two colours, every pixel colour 0: LZW with a minimum code size of 2.
    image = bytes([0x02, 0x02, 0x44, 0x01, 0x00])
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\x00\x80\x00\xff\xff\xff" +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + image + b"\x3b")


def ico(size):
    picture = png(size, size, (200, 30, 30))
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(picture), 22)
    return directory + picture


write("wdb_pictures", "wide.png", png(130, 1, (10, 200, 30)))  # scaled down
write("wdb_pictures", "small.png", png(4, 3, (1, 2, 3)))
write("wdb_pictures", "small.bmp", bmp(2, 2, (250, 0, 250)))
write("wdb_pictures", "tiny.gif", gif(2, 2))
write("wdb_pictures", "icon.ico", ico(2))
