#!/usr/bin/env python3
"""Seeds for setup_img_image, written from the container's layout: small
sparse images with 512-byte blocks (plain, scrambled, a file over three
directory entries, a hidden flag) and one with 2048-byte blocks."""
import os
import struct
import sys

KEY = 0x5C


def entry(name, typ, size, flags, index, blocks):
    e = bytearray(512)
    e[0] = 1
    e[1:9] = name.ljust(8).encode()[:8]
    e[9:12] = typ.ljust(3).encode()[:3]
    struct.pack_into("<I", e, 12, size)
    e[16] = flags
    e[17] = index
    for i in range(240):
        struct.pack_into("<H", e, 32 + 2 * i, blocks[i] if i < len(blocks) else 0xFFFF)
    return e


def image(files, e2=0, count=2048, header_blocks=16, scrambled=False, part="010-12345-00", per_entry=240):
    bs = 512 << e2
    img = bytearray(bs * count)
    img[0x08:0x0A] = bytes([2, 50])
    img[0x10:0x16] = b"DSKIMG"
    img[0x17] = 2
    img[0x40] = 8
    img[0x41:0x47] = b"VORLIX"
    img[0x49:0x5D] = b"Seed image".ljust(20)
    img[0x65:0x83] = b" " * 30
    p = part.ljust(12)
    for m in range(3):
        v = 0
        for k in range(4):
            v = (v << 6) | ((ord(p[4 * m + k]) - 32) & 63)
        img[0x38 - 3 * m], img[0x37 - 3 * m], img[0x36 - 3 * m] = v >> 16, (v >> 8) & 255, v & 255
    img[0x61] = 9
    img[0x62] = e2
    struct.pack_into("<H", img, 0x63, count)
    struct.pack_into("<HBB", img, 0x83, 0xDEAD, 3, 5)
    img[0x1FE:0x200] = b"\x55\xAA"
    at = 8 * 512
    img[at:at + 512] = entry("", "", header_blocks * bs, 3, 0, list(range(header_blocks)))
    at += 512
    nxt = header_blocks
    for name, typ, data, flags in files:
        n = (len(data) + bs - 1) // bs
        blocks = list(range(nxt, nxt + n))
        nxt += n
        for k in range(0, n, per_entry):
            img[at:at + 512] = entry(name, typ, len(data) if k == 0 else 0, flags if k == 0 else 0, k // per_entry,
                                     blocks[k:k + per_entry])
            at += 512
        for k, b in enumerate(blocks):
            chunk = data[k * bs:(k + 1) * bs]
            img[b * bs:b * bs + len(chunk)] = chunk
    s = sum(b for i, b in enumerate(img) if i != 0x0F and not 0x24 <= i <= 0x27) & 0xFFFFFFFF
    struct.pack_into("<I", img, 0x24, s)
    img[0x0F] = (256 - ((2 * (s & 255) + ((s >> 8) & 255) + ((s >> 16) & 255) + (s >> 24)) % 256)) % 256
    del img[nxt * bs:]  # sparse: free blocks left out
    if scrambled:
        img = bytearray(b ^ KEY for b in img)
    return bytes(img)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    text = b"Setup reads this file back.\n" * 20
    seeds = {
        "plain": image([("README", "TXT", text, 0), ("MAP", "IMG", bytes(range(256)) * 5, 2)]),
        "scrambled": image([("MAP", "IMG", bytes(range(256)) * 3, 0)], scrambled=True),
        # A file over three directory entries, two blocks in each: the reader
        # joins entries by their index, however full they are.
        "three_entries": image([("BIG", "DAT", bytes([7]) * (6 * 512 - 3), 0)], per_entry=2),
        "hidden_and_cbx": image([("FIRST", "CBX", text, 0), ("SECRET", "BIN", text, 1)]),
        "blocks_2048": image([("MAP", "IMG", text * 10, 0)], e2=2, count=512, header_blocks=4),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus",
                                                             "setup_img_image"))
