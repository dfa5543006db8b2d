#!/usr/bin/env python3
"""Writes the seed images of the dsk_image fuzz target into fuzz/corpus/dsk_image.

The images are laid down byte by byte from the container's layout (sector 0
with header, boot record and partition table; root directory records; file
blocks), independently of the library that reads them:
  plain.img      one partition of 512-byte blocks, two files and a sub-directory
  scrambled.img  the same with every byte XORed with 0x5A
  two.img        a second partition of 1,024-byte blocks after the first
  cut.img        plain.img cut short inside its files' blocks
"""
import os
import struct
import sys

SPT, HEADS, CYLS = 8, 1, 1024


def chs(lba):
    cyl, rest = divmod(lba, SPT * HEADS)
    head, sector = divmod(rest, SPT)
    return bytes([head, (sector + 1) | ((cyl >> 2) & 0xC0), cyl & 0xFF])


def boot_record(description, e2, blocks):
    text = description.encode("ascii").ljust(50, b" ")
    return (bytes([8]) + b"VORLIX" + b"\0\0" + text[:20] + struct.pack("<HH", HEADS, SPT)
            + bytes([9, e2]) + struct.pack("<H", blocks) + text[20:])


def record(name, ext, size, flags, part, blocks):
    r = bytearray(b"\xff" * 512)
    r[0] = 1
    r[1:9] = name.encode().ljust(8, b" ")
    r[9:12] = ext.encode().ljust(3, b" ")
    r[12:16] = struct.pack("<I", size)
    r[16] = flags
    r[17] = part
    for i, b in enumerate(blocks):
        r[32 + 2 * i:34 + 2 * i] = struct.pack("<H", b)
    return bytes(r)


EMPTY = b"\0" + b"\xff" * 511


def partition(block_size, description, e2, first_sector_bytes):
    """A partition: root of 12 sectors' worth of records, A.TXT, SUB/X.BIN."""
    sectors_per_block = block_size // 512
    root_blocks = -(-(8 + 4) * 512 // block_size)
    a_blocks = list(range(root_blocks, root_blocks + -(-700 // block_size)))
    sub_block = a_blocks[-1] + 1
    x_block = sub_block + 1
    count = x_block + 1
    root = bytearray(first_sector_bytes.ljust(8 * 512, b"\0"))
    root += record("", "", root_blocks * block_size, 1, 0, list(range(root_blocks)))
    root += record("A", "TXT", 700, 0, 0, a_blocks)
    root += record("SUB", "", 512, 1, 0, [sub_block])
    while len(root) < root_blocks * block_size:
        root += EMPTY
    data = bytes(root)
    a = bytes((i * 7) & 0xFF for i in range(700))
    data += a.ljust(len(a_blocks) * block_size, b"\xff")
    data += (record("X", "BIN", 100, 0, 0, [x_block])).ljust(block_size, b"\xff")
    data += bytes(range(100)).ljust(block_size, b"\xff")
    return data, count, e2_of(sectors_per_block)


def e2_of(sectors_per_block):
    return sectors_per_block.bit_length() - 1


def header(entries):
    h = bytearray(64)
    h[8], h[9] = 0, 0
    h[10], h[11] = 6, 107
    h[14] = 1
    h[16:22] = b"DSKIMG"
    h[22:30] = struct.pack("<HHHH", 512, SPT, HEADS, CYLS)
    value = 0
    for c in "000-00000-00":
        value = (value << 6) | (ord(c) - 32)
    packed = value.to_bytes(9, "big")
    h[48:57] = packed[::-1]  # byte 56 holds the most significant bits
    h[57:64] = struct.pack("<HBBBBB", 2007, 6, 15, 12, 30, 0)
    return h


def image(parts):
    """parts: list of (block_size, description)."""
    sector0_rest = None
    blobs, entries, first = [], [], 0
    for index, (block_size, description) in enumerate(parts):
        e2 = e2_of(block_size // 512)
        placeholder = bytes(512)
        data, count, _ = partition(block_size, description, e2, placeholder)
        sectors = count * (block_size // 512)
        entries.append((first, sectors, description, e2, count))
        blobs.append(bytearray(data))
        first += sectors
    table = bytearray(64)
    for i, (start, sectors, *_rest) in enumerate(entries):
        table[16 * i:16 * i + 16] = (b"\0" + chs(start) + b"\0" + chs(start + sectors - 1)
                                     + struct.pack("<II", start, sectors))
    for i, (start, sectors, description, e2, count) in enumerate(entries):
        sector = bytearray(512)
        sector[64:131] = boot_record(description, e2, count)
        if i == 0:
            sector[0:64] = header(entries)
            sector[446:510] = table
            sector[510:512] = b"\x55\xaa"
        blobs[i][0:512] = sector
    out = bytearray(b"".join(blobs))
    out[15] = (-sum(out)) & 0xFF
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "dsk_image")
    plain = image([(512, "Seed")])
    assert sum(plain) % 256 == 0
    with open(os.path.join(folder, "plain.img"), "wb") as f:
        f.write(plain)
    with open(os.path.join(folder, "scrambled.img"), "wb") as f:
        f.write(bytes(b ^ 0x5A for b in plain))
    with open(os.path.join(folder, "two.img"), "wb") as f:
        f.write(image([(512, "Maps"), (1024, "USERDATA")]))
    with open(os.path.join(folder, "cut.img"), "wb") as f:
        f.write(plain[:len(plain) * 2 // 3])


if __name__ == "__main__":
    main()
