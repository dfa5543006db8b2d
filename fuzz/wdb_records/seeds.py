#!/usr/bin/env python3
"""Writes the seeds of the wdb_records fuzz target into fuzz/corpus/ (standard
library only, independent of the reader): small record files of several data
and file versions, laid out as the record file stores them."""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "wdb_records")


def text(s, encoding="utf-8"):
    return s.encode(encoding) + b"\0"


def record(kind, body):
    return struct.pack("<IB", len(body), ord(kind)) + body


def header(data_version, file_version):
    out = struct.pack("<IH", 0x63526243, file_version)
    out += record("D", struct.pack("<H", data_version))
    out += record("A", struct.pack("<H", 203) + text("tester") + text("Jan  1 2024") + text("12:00:00"))
    if file_version >= 101:
        out += text("Skyferry")
    return out


def optional(file_version, value, filler):
    if value is not None:
        return b"\1" + value
    return b"\0" + (filler if file_version < 102 else b"")


def position(lat, lon, fv, alt=None):
    return struct.pack("<ii", lat, lon) + optional(fv, None if alt is None else struct.pack("<d", alt),
                                                   struct.pack("<d", 0.0))


def key(name, dv, cls=0, first=0xFF):
    out = text(name) + struct.pack("<I", cls) + text("") + struct.pack("<II", 0, 0xFFFFFFFF)
    out += bytes([first] + [0xFF] * 7)
    out += struct.pack("<B", 0) if dv <= 100 else struct.pack("<H", 0)
    if dv >= 103:
        out += struct.pack("<I", 0xFFFFFFFF)
    return out


def waypoint(name, dv, fv, lat, lon, cls=0):
    out = key(name, dv, cls) + position(lat, lon, fv, 12.5)
    out += text("comment") + optional(fv, struct.pack("<d", 30.0), struct.pack("<d", 0.0))
    out += struct.pack("<III", 1, 0, 141) + text("City") + text("ST") + text("Fac") + b"\0"
    out += optional(fv, None, struct.pack("<d", 0.0)) + text("1 Road") + text("Cross")
    if dv >= 102:
        out += struct.pack("<I", 60) + text("note")
    if dv >= 109:
        out += struct.pack("<I", 1) + text("http://example.com/")
    elif dv >= 106:
        out += text("link")
    if dv >= 106:
        out += struct.pack("<H", 3) + optional(fv, None, struct.pack("<d", 0.0))
        out += optional(fv, struct.pack("<I", 600000000), struct.pack("<I", 0))
    if dv >= 109:
        out += struct.pack("<I", 1) + text("+1 555") + optional(fv, text("work"), text(""))
        out += text("Country") + text("12345")
    if dv >= 110:
        out += optional(fv, b"\x05", b"\0")
    if dv >= 111:
        out += b"\0"
    if dv >= 112:
        out += b"\0"
    return record("W", out)


def path(dv, fv, points):
    out = text("") + struct.pack("<III", 3, 0xFFFFFFFF, 0)
    out += struct.pack("<B", 0) if dv < 101 else struct.pack("<H", 0)
    out += struct.pack("<I", 0) + struct.pack("<I", len(points))
    for lat, lon in points:
        out += position(lat, lon, fv)
    out += b"\1"
    if dv >= 108:
        out += b"\xff" * 8
    if dv >= 112:
        out += struct.pack("<I", 0) + b"\1"
    return out


def route(name, dv, fv, names):
    out = text(name) + b"\0" + b"\1" + struct.pack("<I", len(names))
    for n in names:
        out += key(n, dv) + path(dv, fv, [(0, 0), (1000, 1000)])
        if dv >= 109:
            out += optional(fv, None, struct.pack("<I", 0)) * 2
    if dv >= 109:
        out += struct.pack("<I", 0)
    elif dv >= 106:
        out += text("")
    if dv >= 109:
        out += struct.pack("<I", 14) + optional(fv, None, b"") + text("description")
    if dv >= 113:
        out += b"\1"
    return record("R", out)


def track(name, dv, fv):
    out = text(name) + b"\1" + struct.pack("<II", 0, 2)
    for i in range(2):
        out += position(i * 100, i * 100, fv) + optional(fv, struct.pack("<I", 700000000 + i), struct.pack("<I", 0))
        out += optional(fv, None, struct.pack("<d", 0.0))
        if dv >= 106:
            out += optional(fv, struct.pack("<d", 20.5), struct.pack("<d", 0.0))
    if dv >= 109:
        out += struct.pack("<I", 0)
    elif dv >= 106:
        out += text("")
    if dv >= 112:
        out += text("")
    return record("T", out)


def write(name, data):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, name), "wb") as f:
        f.write(data)


for dv, fv in ((100, 100), (102, 101), (106, 102), (109, 102), (113, 102)):
    data = header(dv, fv)
    data += waypoint("Harbour", dv, fv, 100000, -200000)
    data += waypoint("Gate", dv, fv, 300000, 400000)
    data += waypoint("Gate", dv, fv, 300000, 400000, cls=3)
    data += route("Trip", dv, fv, ["Harbour", "Gate"])
    data += track("Log", dv, fv)
    data += record("0", text("Trip") + b"\0\1")
    data += record("L", struct.pack("<II", 7, 1) + text("") + text("Hills") + text("") + struct.pack("<III", 4, 5, 0))
    data += record("V", text("") + b"\1")
    write("file_%d_%d" % (dv, fv), data)
write("header_only", header(109, 102))
