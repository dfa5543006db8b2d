#!/usr/bin/env python3
"""Writes the seeds of the serial fuzz targets into fuzz/corpus/ios_receiver/
and fuzz/corpus/ios_long_frame/: a unit's frames on the line and long frames,
encoded here from the protocol's tables (DLE 0x10 doubled inside a frame,
checksum the two's complement of the byte sum). Run from anywhere; it
replaces the seed files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def line(packet_id, data=b""):
    body = bytes([packet_id, len(data)]) + data
    body += bytes([(-sum(body)) & 0xFF])
    return b"\x10" + body.replace(b"\x10", b"\x10\x10") + b"\x10\x03"


def text(s):
    return s.encode("ascii") + b"\0"


def frames(*items):
    """The long-frame target's input: id byte, size byte, data."""
    return b"".join(bytes([i, len(d)]) + d for i, d in items)


product = struct.pack("<Hh", 1000, 330) + text("GPS Unit 100 Software Version 3.30")
protocols = b"P\x00\x00L\x01\x00A\x0a\x00T\x01\x00"
RECEIVER = {
    # read size 8: the handshake answers with an ACK between them
    "handshake": b"\x07" + line(6, b"\xfe\x00") + line(255, product) + line(253, protocols),
    "dle_bytes": b"\x00" + line(36, bytes([0x10, 0x10, 3, 0x10])) + line(16, b""),
    "bad_then_good": b"\x3f" + line(7, b"\x01")[:-3] + b"\x00\x10\x03" + line(8, b"\x02"),
    "largest": b"\xff" + line(9, bytes(range(255))),
}

data = bytes((i * 7) & 0xFF for i in range(600))
LONG = {
    "six_hundred": frames((123, struct.pack("<IH", 600, 300) + data[:249]),
                          (124, b"\x00" + data[249:503]), (124, b"\x01" + data[503:])),
    "all_in_start": frames((123, struct.pack("<IH", 10, 525) + data[:10])),
    "short_segment": frames((123, struct.pack("<IH", 369, 300) + data[:249]), (124, b"\x00" + data[:99])),
    "huge_total": frames((123, struct.pack("<IH", 0xFFFFFFFF, 1))),
}

for folder, seeds in (("ios_receiver", RECEIVER), ("ios_long_frame", LONG)):
    path = os.path.join(ROOT, folder)
    os.makedirs(path, exist_ok=True)
    for name, blob in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(blob)
