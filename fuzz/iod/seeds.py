#!/usr/bin/env python3
"""Writes the seeds of the iod_types fuzz target into fuzz/corpus/iod_types/
(standard library only, written from the record layouts, independent of the
data types): a selector byte (the type's place in kTypes of FUZZ_IodTypes.cpp),
then one realistic record of that type."""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "iod_types")

ABSENT = struct.pack("<f", 1e25)
POSITION = struct.pack("<ii", 0x12345678, -0x01020304)
TIME = struct.pack("<I", 487066150)  # 2005-06-07 08:09:10 UTC


def fixed(text, n):
    return text.encode("ascii").ljust(n, b" ")[:n]


def z(text):
    return text.encode("utf-8") + b"\0"


def d100(ident="WPT001", comment="GATE 4"):
    return fixed(ident, 6) + POSITION + struct.pack("<I", 0) + fixed(comment, 40)


def d151_fields(name, city, state, altitude, country, klass):
    return (fixed(name, 30) + fixed(city, 24) + fixed(state, 2) + struct.pack("<h", altitude) + fixed(country, 2) +
            b"\0" + bytes([klass]))


def d108():
    return (bytes([0, 9, 2, 0x60]) + struct.pack("<H", 8284) + b"\0\0" + struct.pack("<II", 0, 0xFFFFFFFF) +
            b"\xff" * 8 + POSITION + struct.pack("<fff", 123.5, 7.25, 50.0) + b"BYDE" + z("Home base") +
            z("Near the gate") + z("") * 4)


def d109(last=0xFFFFFFFF):
    return (bytes([1, 131, 0x1F, 0x70]) + struct.pack("<HH", 18, 0xA923) + struct.pack("<II", 0x01020304, last) +
            bytes(range(1, 9)) + POSITION + ABSENT * 3 + b"    " + struct.pack("<I", 90) + z("Shop") + z("") * 3 +
            z("Main St 1\nTown") + z(""))


def d110():
    return (bytes([1, 64, 0x20, 0x80]) + struct.pack("<HH", 8284, 0) + struct.pack("<II", 0, 0xFFFFFFFF) +
            b"\xff" * 8 + POSITION + struct.pack("<f", 433.0) + ABSENT * 2 + b"  US" + struct.pack("<I", 0) +
            struct.pack("<f", -4.5) + TIME + struct.pack("<H", 0x8001) + z("KSEA") + z("") + z("Aerodrome") +
            z("Seattle") + z("") * 2)


seeds = [
    d100(),                                                                   # D100
    d100() + struct.pack("<f", 25.0) + bytes([181]),                          # D101
    d100() + struct.pack("<fH", 25.0, 8284),                                  # D102
    d100() + bytes([2, 1]),                                                   # D103
    d100("A B C") + struct.pack("<fH", 25.0, 8284) + bytes([5]),              # D104
    POSITION + struct.pack("<H", 8284) + z("LAKE VIEW"),                      # D105
    (bytes([130]) + struct.pack("<IHBIH", 1, 2, 162, 3, 4) + POSITION + struct.pack("<H", 8284) + z("POI") +
     z("Ferry")),                                                             # D106
    d100() + bytes([2, 1]) + struct.pack("<f", 0.5) + bytes([1]),             # D107
    d108(),                                                                   # D108
    d109(),                                                                   # D109
    d109(0x77),                                                               # D109B
    d110(),                                                                   # D110
    (fixed("KSEA", 6) + fixed("US", 2) + bytes([0]) + POSITION + struct.pack("<h", 433) + fixed("SEATTLE", 24) +
     fixed("WA", 2) + fixed("SEA TAC", 30) + fixed("INTL", 40)),              # D150
    d100("SEA", "VORTAC") + struct.pack("<f", 1852.0) + d151_fields("SEATTLE VOR", "SEATTLE", "WA", 0, "US", 1),
    d100("BF", "NDB") + struct.pack("<f", 100.0) + d151_fields("", "BOEING", "", 0, "US", 2),       # D152
    (d100("KBFI", "FIELD") + struct.pack("<f", 1.0) + d151_fields("BOEING FIELD", "", "", -12, "US", 0) +
     struct.pack("<H", 16384)),                                               # D154
    (d100("MY WPT", "HOME") + struct.pack("<f", 2.0) + d151_fields("", "", "", 0, "", 4) +
     struct.pack("<HB", 8284, 3)),                                            # D155
    d100("PRX1") + struct.pack("<f", 25.0),                                   # D400
    d100("PRX1") + bytes([2, 1]) + struct.pack("<f", 250.0),                  # D403
    bytes([7]),                                                               # D200
    bytes([12]) + fixed("TO THE LAKE", 20),                                   # D201
    z("TO THE LAKE"),                                                         # D202
    struct.pack("<HBBII", 2, 1, 0x42, 0x11111111, 0x22222222) + bytes(range(1, 9)) + z("Ferry lane"),  # D210
    POSITION + TIME + bytes([1]),                                             # D300
    POSITION + TIME + struct.pack("<ff", 250.0, 12.0) + bytes([0]),           # D301
    POSITION + TIME + struct.pack("<fff", 250.0, 12.0, 21.5) + bytes([1]),    # D302
    POSITION + TIME + struct.pack("<f", 250.0) + bytes([72]),                 # D303
    POSITION + TIME + struct.pack("<ff", 250.0, 1200.0) + bytes([72, 90, 0]),  # D304
    bytes([1, 4]) + z("Morning walk"),                                        # D310
    struct.pack("<H", 7),                                                     # D311
    bytes([1, 16]) + z(""),                                                   # D312
]

names = ["d100", "d101", "d102", "d103", "d104", "d105", "d106", "d107", "d108", "d109", "d109b", "d110", "d150",
         "d151", "d152", "d154", "d155", "d400", "d403", "d200", "d201", "d202", "d210", "d300", "d301", "d302",
         "d303", "d304", "d310", "d311", "d312"]
assert len(names) == len(seeds)

os.makedirs(root, exist_ok=True)
for selector, (name, record) in enumerate(zip(names, seeds)):
    with open(os.path.join(root, name), "wb") as f:
        f.write(bytes([selector]) + record)
