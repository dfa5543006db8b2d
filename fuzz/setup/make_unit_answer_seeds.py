#!/usr/bin/env python3
"""Seeds of setup_unit_answers: reads as a unit's USB link delivers them,
each preceded by its 16-bit length, written from the packet layouts."""
import os
import struct
import sys


def packet(layer, pid, data=b""):
    return struct.pack("<B3xH2xI", layer, pid, len(data)) + data


def run(*reads):
    return b"".join(struct.pack("<H", len(r)) + r for r in reads)


def inventory_entry(kind, part, description):
    return (struct.pack("<BBHI", kind, 0, 1, 0) + b"x".ljust(13, b"\0") + part.ljust(13, b"\0")
            + description + b"\0")


seeds = {
    "session_and_product": run(
        packet(0, 6, struct.pack("<I", 3500000001)),
        packet(20, 255, struct.pack("<Hh", 1000, 330) + b"GPS Unit 100\0VERVPROM 2.10\0"),
        packet(20, 253, b"A\x0a\x00L\x01\x00A\x9c\x03D\x96\x03")),
    "two_in_one_read": run(
        packet(20, 38, struct.pack("<I", 77)) + packet(20, 14, struct.pack("<BBHhBB", 12, 31, 2026, 23, 59, 58))),
    "inventory": run(packet(20, 247, inventory_entry(49, b"010-D1234-00", b"  City Maps  ")
                            + inventory_entry(77, b"12345678", b"Topo"))),
    "value64_and_region": run(packet(20, 981, bytes(range(1, 9)) + b"\x03"),
                              packet(20, 95, struct.pack("<HHII", 1, 2, 3, 4))),
    "cut_short": run(packet(20, 248, b"abc\0def")[:-2]),
}

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus",
                                                            "setup_unit_answers")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
