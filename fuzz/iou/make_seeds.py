#!/usr/bin/env python3
"""Writes the seeds of the USB fuzz targets into fuzz/corpus/iou_dispatch/
and fuzz/corpus/iou_avd_packets/: a unit's USB session and realistic
aviation database records, encoded here from the protocol's tables
(little-endian numbers, 12-byte USB packet headers). Run from anywhere; it
replaces the seed files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def usb(layer, packet_id, data=b""):
    return struct.pack("<BxxxHxxI", layer, packet_id, len(data)) + data


def framed(*packets):
    """The dispatch target's input: each packet after its 16-bit length."""
    return b"".join(struct.pack("<H", len(p)) + p for p in packets)


def text(s):
    return s.encode("ascii") + b"\0"


DISPATCH = {
    # A session: started, the size, data available, product data and list.
    "session": framed(usb(0, 6, struct.pack("<I", 3500000001)), usb(0, 17, struct.pack("<I", 4096)),
                      usb(0, 2), usb(20, 255, struct.pack("<Hh", 1000, 330) + text("GPS Unit 100 Software Version 3.30")),
                      usb(20, 253, b"A\x0a\x00L\x01\x00")),
    # Application packets before the session, then a region status after it.
    "before_session": framed(usb(20, 255, b"\x01\x02"), usb(0, 2), usb(0, 6, struct.pack("<I", 7)),
                             usb(20, 74, struct.pack("<H", 0))),
    # A packet of 64 bytes and one longer than the interrupt pipe's piece.
    "long_packets": framed(usb(0, 6, struct.pack("<I", 1)), usb(20, 36, bytes(range(52))),
                           usb(20, 90, bytes(i % 251 for i in range(300)))),
    # The unit's answers to the aviation database commands.
    "aviation": framed(usb(0, 6, struct.pack("<I", 1)), usb(20, 10, struct.pack("<H", 12)), usb(20, 37),
                       usb(0, 17, struct.pack("<I", 13))),
}

D901 = struct.pack("<III", 0xD09F1A21, 0x100, 0x2000) + bytes([1, 2, 3, 0xA4, 5, 6, 0xFF]) + bytes([3])


def taws(name, region):
    return name.encode("ascii")[:9].ljust(9, b"\0") + bytes([region])


AVD = {
    "d901": bytes([0]) + D901,
    "d902": bytes([1]) + D901 + taws("TAWS-1234", 4) + taws("", 255) + taws("T3", 0),
    "d902_full_names": bytes([1]) + D901 + taws("ABCDEFGHI", 1) + taws("JKLMNOPQR", 2) + taws("STUVWXYZ0", 255),
    "region_ready": bytes([2]) + struct.pack("<H", 0),
    "region_refused": bytes([2]) + struct.pack("<H", 3),
}


def write(folder, seeds):
    path = os.path.join(ROOT, folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("iou_dispatch", DISPATCH)
    write("iou_avd_packets", AVD)
