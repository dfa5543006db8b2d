#!/usr/bin/python3
"""Writes the seeds of the fuzz targets jffs_mount and jffs_vfs into
fuzz/corpus/jffs_mount/ and fuzz/corpus/jffs_vfs/:
small flash volumes in the targets' input form (u16 sector, u8 flags, 16
spare bytes, u16 length and the data's leading bytes), encoded here from the
flash format with the reader's code and CRC (tests/tools/nand_jffs_reader.py).

    make_seeds.py
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))
from nand_jffs_reader import crc16, ecc16  # noqa: E402

MARKER = 0xA1
S = 16  # sectors per block of the 8 MB chip


def spare(version, typ, ino, index, data=None, crc_len=512, ecc_len=512):
    sp = bytearray(16)
    sp[0], sp[1] = MARKER, version
    struct.pack_into("<HHH", sp, 2, typ, ino, index)
    if data is not None:
        struct.pack_into("<HH", sp, 8, crc16(bytes(data[:crc_len])) if crc_len else 0,
                         ecc16(data[:ecc_len]) if ecc_len else 0)
    struct.pack_into("<H", sp, 14, ecc16(sp[:14]))
    return sp


def dirnode(version, ino, parent, name, seq=0):
    n = bytearray(512)
    n[0], n[1] = MARKER, version
    struct.pack_into("<HIH", n, 2, 0x8001, 512, ino)
    struct.pack_into("<H", n, 10, ecc16(n[:10]))
    struct.pack_into("<I", n, 16, seq)
    struct.pack_into("<HI", n, 28, parent, 0xFFFFFFFF)
    n[36:36 + len(name)] = name.encode()
    struct.pack_into("<H", n, 14, crc16(bytes(n[:128])))
    struct.pack_into("<H", n, 12, ecc16(n[14:128]))
    return n


def inode(version, ino, mode, size):
    n = bytearray(512)
    n[0], n[1] = MARKER, version
    struct.pack_into("<HIH", n, 2, 0x8002, 512, ino)
    struct.pack_into("<H", n, 10, ecc16(n[:10]))
    struct.pack_into("<IIIII", n, 20, mode, size, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    struct.pack_into("<H", n, 52, crc16(bytes(n[:52])))
    struct.pack_into("<H", n, 54, ecc16(n[:54]))
    return n


def data_sector(text):
    d = bytearray(512)
    d[:len(text)] = text
    return d


def record(sector, sp, data=None):
    """One input record; the data goes without its trailing zeros."""
    out = struct.pack("<HB", sector, 1 if data is not None else 0) + bytes(sp)
    if data is not None:
        used = len(bytes(data).rstrip(b"\0"))
        out += struct.pack("<H", used) + bytes(data[:used])
    return out


def node_records(sector, version, ino, parent, name, mode, size, seq=0):
    d, i = dirnode(version, ino, parent, name, seq), inode(version, ino, mode, size)
    return (record(sector, spare(version, 0x8001, ino, 0, d, 4, 128), d) +
            record(sector + 1, spare(version, 0x8002, ino, 1, i, 0, 0), i))


def one_file():
    a, b = data_sector(b"flight plan one " * 2), data_sector(b"end")
    return (node_records(0, 0, 7, 1, "a.txt", 0x2644, 700) +
            record(2, spare(0, 0x8003, 7, 2, a), a) + record(3, spare(0, 0x8003, 7, 3, b), b))


def directory_and_large_file():
    out = node_records(0, 0, 7, 1, "d", 0x1755, 0) + node_records(2, 1, 8, 7, "sys.bin", 0x2644, 1100)
    for q in range(3):
        d = data_sector(b"position %d" % q)
        out += record(2 * S + q, spare(0, 0x8004, 8, 2 + q, d), d)
    return out


def two_copies_and_marks():
    old, new = data_sector(b"old copy"), data_sector(b"new copy")
    obsolete = bytearray(b"\xff" * 16)
    obsolete[2:6] = b"\xff\x7f\x00\x00"
    bad = bytearray(b"\xff" * 16)
    bad[0], bad[2], bad[3] = MARKER, 0, 0
    return (node_records(0, 3, 9, 1, "v", 0x2644, 8) +
            record(3 * S, spare(255, 0x8003, 9, 2, old), old) +
            record(4 * S, spare(0, 0x8003, 9, 2, new), new) +
            record(4 * S + 1, obsolete) + record(5 * S + 2, bad))


def one_name_twice():
    """What a cut leaves of a rename onto an existing name: the moved
    entry (the higher sequence) and the one it replaces."""
    a, b = data_sector(b"replaced"), data_sector(b"moved here")
    return (node_records(0, 0, 7, 1, "conf", 0x2644, 8, seq=3) + record(2, spare(0, 0x8003, 7, 2, a), a) +
            node_records(S, 1, 8, 1, "conf", 0x2644, 10, seq=9) + record(S + 2, spare(0, 0x8003, 8, 2, b), b))


def main():
    seeds = (("one_file", one_file()), ("directory_and_large_file", directory_and_large_file()),
             ("two_copies_and_marks", two_copies_and_marks()), ("one_name_twice", one_name_twice()))
    for target in ("jffs_mount", "jffs_vfs"):
        out = os.path.join(HERE, "..", "corpus", target)
        os.makedirs(out, exist_ok=True)
        for name, seed in seeds:
            with open(os.path.join(out, name), "wb") as f:
                f.write(seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
