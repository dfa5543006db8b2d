#!/usr/bin/env python3
"""Writes the seeds of the Pocket PC reply fuzz target into
fuzz/corpus/ppd_replies/: the replies a handheld of each interface version
gives in call order (16-bit little-endian length, then the bytes), encoded
here from the command table's layouts. Run from anywhere; it replaces the
seed files."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "ppd_replies")


def reply(data):
    return struct.pack("<H", len(data)) + data


def location100(kind, name):
    entry = bytearray(76)
    entry[1] = kind
    entry[4:12] = struct.pack("<II", 10, 5000)
    wide = name.encode("utf-16-le")
    entry[12:12 + len(wide)] = wide
    return bytes(entry)


def location110(kind, name, path):
    entry = bytearray(556)
    entry[0] = kind
    entry[4:12] = struct.pack("<II", 0, 9000)
    entry[12:12 + len(name)] = name.encode("ascii")
    wide = path.encode("utf-16-le")
    entry[44:44 + len(wide)] = wide
    return bytes(entry)


unit = bytearray(44)
unit[4:16] = b"Trova Pocket"
unit[36:44] = struct.pack("<II", 312, 1523)
categories = b"".join(n.encode("ascii").ljust(17, b"\0") for n in ["Fuel", "Food"] + [""] * 14)
track = bytearray(60)
track[0] = 1
track[4:8] = struct.pack("<I", 2)
track[8:12] = b"Walk"

seeds = {
    "v100": [struct.pack("<I", 100), location100(1, "Main memory") + location100(2, "Card"),
             location100(1, "Main"), bytes(312), bytes(track), bytes(48), b"CBX"],
    "v110": [struct.pack("<I", 110), bytes(unit), b"A\0d\0D\0n\0", location110(1, "Main", "\\Main"), b"",
             categories, bytes(324), bytes(track), bytes(48), b"CBX"],
    "unknown": [struct.pack("<I", 105), bytes(unit)],
}
os.makedirs(OUT, exist_ok=True)
for name, replies in seeds.items():
    with open(os.path.join(OUT, name), "wb") as out:
        out.write(b"".join(reply(r) for r in replies))
