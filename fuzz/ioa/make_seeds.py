#!/usr/bin/env python3
"""Writes the seeds of the application-packet fuzz targets into
fuzz/corpus/ioa_packets/ and fuzz/corpus/ioa_channel/: realistic frames of a
unit, encoded here from the protocol's field tables (little-endian numbers,
zero-terminated texts). Run from anywhere; it replaces the seed files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def text(s):
    return s.encode("ascii") + b"\0"


def fixed(s, width=13):
    return s.encode("ascii")[: width - 1].ljust(width, b"\0")


def protocols(list_text):
    out = b""
    for token in list_text.split():
        out += token[0].encode("ascii") + struct.pack("<H", int(token[1:]))
    return out


def product(pid, version, *descriptions):
    return struct.pack("<Hh", pid, version) + b"".join(text(d) for d in descriptions)


MODERN = "P000 L001 A010 T001 A100 D110 A201 D202 D110 D210 A301 D312 D302 A400 D110 A500 D501 A600 D600 A601 A700 D700 A901 D902"

# Selector byte (the target's packet number) and the frame's data.
PACKETS = {
    "product_data": (0, product(1000, 330, "GPS Unit 100 Software Version 3.30", "VERBMAP Highway 4.00")),
    "protocols": (1, protocols(MODERN)),
    "time_data": (2, struct.pack("<BBHHBB", 5, 1, 2024, 12, 30, 59)),
    "unit_id": (3, struct.pack("<I", 3500000001)),
    "unit_name": (4, text("Kite")),
    "data_request": (5, struct.pack("<H", 0x0005)),
    "disconnect_timeout": (6, struct.pack("<I", 300)),
    "init_fix": (7, struct.pack("<BBH", 1, 2, 300)),
    "region_info": (8, struct.pack("<HHIB", 3, 4, 5, 2)),
    "inventory": (9, struct.pack("<BBHI", 1, 0, 250, 0x05) + fixed("006-D1234-00") + fixed("006-D1234-01")
                  + text("City Maps") + struct.pack("<BBHI", 2, 0, 3, 0) + fixed("A") + fixed("") + text("")),
    "file_request": (10, struct.pack("<HHH", 0, 0, 10) + text("CHARTBAY.CBX")),
    "file_data": (11, bytes([7]) + bytes(range(40))),
    "file_error": (12, struct.pack("<H", 2) + text("File not found")),
    "command": (13, struct.pack("<H", 14)),
    "region_start": (14, struct.pack("<h", -3)),
    "file_count": (15, struct.pack("<I", 3)),
    "category_request": (16, bytes([4])),
    "image_name": (17, text("Parks")),
    "category_name": (18, text("Hotels")),
}


def frame(pid, data):
    """One frame of a session; id 0xFFFF is a time-out of the link."""
    assert len(data) <= 255
    return struct.pack("<HB", pid, len(data)) + data


def file_frames(size, first_sequence=0, repeat=None):
    content = bytes((i * 13 + 5) & 0xFF for i in range(size))
    count = (size + 253) // 254
    out = frame(91, struct.pack("<I", count))
    for n in range(count):
        piece = bytes([(first_sequence + n) & 0xFF]) + content[n * 254:(n + 1) * 254]
        out += frame(90, piece)
        if repeat == n:
            out += frame(90, piece)
    return out


def requests():
    return (frame(38, struct.pack("<I", 3500000001))
            + frame(14, struct.pack("<BBHHBB", 5, 1, 2024, 12, 30, 59))
            + frame(525, text("Kite"))
            + frame(247, struct.pack("<BBHI", 1, 0, 250, 0x05) + fixed("006-D1234-00") + fixed("B") + text("Maps"))
            + frame(95, struct.pack("<HHI", 3, 4, 5))
            + frame(27, struct.pack("<H", 12))
            + frame(12, struct.pack("<H", 7)))


SESSIONS = {
    "modern_unit": frame(255, product(1000, 330, "GPS Unit 100 Software Version 3.30"))
    + frame(253, protocols(MODERN)) + file_frames(600) + requests(),
    "older_unit": frame(255, product(77, 355, "Old Unit Software Version 3.55")) + frame(0xFFFF, b"")  # no protocol list: a time-out
    + file_frames(100, first_sequence=255, repeat=0) + requests(),
    "refused_file": frame(255, product(22, 0, "Unit Beta Software 1.0")) + frame(253, protocols("L001 A010 A100 D152"))
    + frame(92, struct.pack("<H", 2) + text("")) + requests(),
    "aborted_file": frame(255, product(1000, 330, "Unit")) + frame(253, protocols("A010 A601"))
    + frame(91, struct.pack("<I", 5)) + frame(90, bytes([0]) + bytes(254)) + frame(92, struct.pack("<H", 4) + text("Stopped")),
}


def write(folder, name, data):
    path = os.path.join(ROOT, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as out:
        out.write(data)


for name, (selector, data) in PACKETS.items():
    write("ioa_packets", name, bytes([selector]) + data)
for name, data in SESSIONS.items():
    write("ioa_channel", name, data)
