#!/usr/bin/env python3
"""Writes the seeds of the iod_channel fuzz target into fuzz/corpus/iod_channel/:
a unit's side of a waypoint download (handshake, then proximity waypoints and
waypoints as D108 records), encoded here from the record's field table
(little-endian numbers, zero-terminated texts). It replaces the seed files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "iod_channel")


def text(s):
    return s + b"\0"


def protocols(list_text):
    return b"".join(t[0].encode("ascii") + struct.pack("<H", int(t[1:])) for t in list_text.split())


def frame(pid, data):
    assert len(data) <= 255
    return struct.pack("<HB", pid, len(data)) + data


ABSENT = struct.pack("<f", 1.0e25)


def d108(name, distance=None):
    return (bytes([0, 255, 0, 0x60]) + struct.pack("<H", 18) + bytes(2) + struct.pack("<II", 0, 0xFFFFFFFF)
            + b"\xff" * 8 + struct.pack("<ii", 0x12345678, -0x01020304) + ABSENT + ABSENT
            + (struct.pack("<f", distance) if distance is not None else ABSENT) + b"  " + b"  "
            + text(name) + text(b"Near the gate") + text(b"") * 4)


def d301(at, new_track):
    return struct.pack("<iiI", at, -at, 0) + ABSENT + ABSENT + bytes([1 if new_track else 0])


def d312(name):
    return bytes([1, 0]) + text(name)


def handshake(list_text):
    return frame(255, struct.pack("<Hh", 1000, 330) + text(b"GPS Unit 100 Software Version 3.30")) + frame(
        253, protocols(list_text))


def download(command, packet, records):
    return (frame(27, struct.pack("<H", len(records))) + b"".join(frame(packet, r) for r in records)
            + frame(12, struct.pack("<H", command)))


SESSIONS = {
    "both_kinds": handshake("P000 L001 A010 A100 D108 A101 D120 A400 D108")
    + download(3, 19, [d108(b"NEAR", 250.0)]) + download(7, 35, [d108(b"NEAR"), d108(b"HOME"), d108(b"A\x81B")]),
    "waypoints_only": handshake("L001 A010 A100 D108") + download(7, 35, [d108(b"ONE"), d108(b"one")]),
    "track_log": handshake("L001 A010 A300 D301") + download(6, 34, [d301(1, True), d301(2, False), d301(3, True)]),
    "named_tracks": handshake("L001 A010 A302 D312 D301") + frame(27, struct.pack("<H", 5))
    + frame(99, d312(b"Walk")) + frame(34, d301(1, True)) + frame(34, d301(2, False))
    + frame(99, d312(b"Walk")) + frame(34, d301(3, True)) + frame(12, struct.pack("<H", 6)),
    "routes": handshake("L001 A010 A201 D202 D108 D210") + frame(27, struct.pack("<H", 4))
    + frame(29, text(b"Trip")) + frame(30, d108(b"A")) + frame(98, struct.pack("<H", 3) + b"\xff" * 18 + text(b""))
    + frame(30, d108(b"B")) + frame(12, struct.pack("<H", 4)),
    "active_route": handshake("L001 A010 A200 D201 D108") + frame(27, struct.pack("<H", 6))
    + frame(29, bytes([0]) + b"TRIP".ljust(20, b" ")) + frame(30, d108(b"A")) + frame(30, d108(b"B"))
    + frame(29, bytes([1]) + b"TRIP".ljust(20, b" ")) + frame(30, d108(b"A")) + frame(30, d108(b"B"))
    + frame(12, struct.pack("<H", 4)),
    "cut_short": handshake("L001 A010 A100 D108") + frame(27, struct.pack("<H", 3)) + frame(35, d108(b"X")[:20]),
}

os.makedirs(ROOT, exist_ok=True)
for name, data in SESSIONS.items():
    with open(os.path.join(ROOT, name), "wb") as out:
        out.write(data)
