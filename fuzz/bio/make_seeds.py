#!/usr/bin/env python3
"""Writes the seeds of the bio_channel fuzz target into fuzz/corpus/bio_channel/:
a unit's side of an image listing, read and write, encoded here from the image
packets' table (little-endian numbers, zero-terminated texts, 16-byte image
descriptions). It replaces the seed files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "bio_channel")


def frame(pid, data):
    assert len(data) <= 255
    return struct.pack("<HB", pid, len(data)) + data


def handshake():
    return frame(255, struct.pack("<Hh", 1000, 330) + b"GPS Unit 100 Software Version 3.30\0") + frame(
        253, b"P\0\0L\1\0A\x0a\0")


def description(bpp, orientation, rows, columns):
    bytes_per_row = 4 * ((columns * bpp + 31) // 32)
    return bytes([0, bpp, orientation, 0]) + struct.pack("<hhH", rows, columns, bytes_per_row) + bytes(6), \
        rows * bytes_per_row


def listing(images):
    out = frame(889, bytes([1])) + frame(891, b"Logos\0")
    out += frame(878, b"".join(struct.pack("<HBB", i, 0, 1) for i, _, _ in images))
    for image_id, name, desc in images:
        out += frame(876, name + b"\0") + frame(880, desc)
    return out


def read(handle, entries, data, piece=64):
    out = frame(882, struct.pack("<I", handle)) + frame(887, struct.pack("<I", 100) + entries)
    for at in range(0, len(data), piece):
        out += frame(885, struct.pack("<I", 101 + at) + data[at:at + piece])
    return out + frame(885, struct.pack("<I", 0))


def write(handle, entries, size):
    out = frame(882, struct.pack("<I", handle)) + frame(887, struct.pack("<I", 100) + entries)
    out += frame(886, struct.pack("<I", 200))
    for at in range(0, size, 496):
        out += frame(884, struct.pack("<I", 201 + at))
    return out


def palette(count):
    return b"".join(bytes([k * 16 % 256, 255 - k * 16 % 256, k, 0]) for k in range(count))


def main():
    d4, size4 = description(4, 0, 4, 6)
    d16, size16 = description(16, 1, 3, 2)
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    pixels4 = bytes((i * 7) % 256 for i in range(size4))
    pixels16 = bytes((i * 13) % 256 for i in range(size16))
    sessions = {
        "four_bit_round_trip": handshake() + listing([(1, b"Start", d4)]) + read(7, palette(16), pixels4)
        + write(8, palette(16), size4),
        "two_images": handshake() + listing([(1, b"Start", d4), (2, b"Arrow", d16)]) + read(7, palette(16), pixels4)
        + write(8, palette(16), size4) + read(9, masks, pixels16) + write(10, masks, size16),
        "no_images": handshake() + frame(889, b"") + frame(878, b""),
        "silent_after_handle": handshake() + listing([(1, b"Start", d4)]) + frame(882, struct.pack("<I", 7))
        + struct.pack("<HB", 0xFFFF, 0),
    }
    os.makedirs(ROOT, exist_ok=True)
    for name in os.listdir(ROOT):
        os.remove(os.path.join(ROOT, name))
    for name, data in sessions.items():
        with open(os.path.join(ROOT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
