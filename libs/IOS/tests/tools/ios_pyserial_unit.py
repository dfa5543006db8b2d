#!/usr/bin/python3
"""A GPS unit played through pyserial on one end of a pty pair: it decodes
the program's DLE frames, acknowledges each, answers the product request
(254) with product data (255) and a protocol list (253), and exits once the
program has asked for the data (10 with command 0x0?? is not awaited; any
frame after the list ends it). Written from the line format alone."""
import struct
import sys
import time

import serial

DLE, ETX, ACK, NAK = 0x10, 0x03, 6, 21


def frame(packet_id, data=b""):
    body = bytes([packet_id, len(data)]) + data
    body += bytes([(-sum(body)) & 0xFF])
    return b"\x10" + body.replace(b"\x10", b"\x10\x10") + b"\x10\x03"


class Line:
    def __init__(self, port):
        self.port = port
        self.buffer = b""

    def read_frame(self, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            parsed = self._parse()
            if parsed is not None:
                return parsed
            self.buffer += self.port.read(self.port.in_waiting or 1)
        raise SystemExit("unit: nothing from the program")

    def _parse(self):
        b = self.buffer
        i = b.find(b"\x10")
        while i != -1 and i + 1 < len(b) and b[i + 1] in (DLE, ETX):
            i = b.find(b"\x10", i + 2)
        if i == -1 or i + 1 >= len(b):
            return None
        block, j = bytearray(), i + 1
        while j < len(b):
            if b[j] == DLE:
                if j + 1 >= len(b):
                    return None
                if b[j + 1] == ETX:
                    self.buffer = b[j + 2:]
                    if len(block) < 3 or block[1] != len(block) - 3 or sum(block) % 256:
                        return ("bad", block[0] if block else 0, b"")
                    return ("ok", block[0], bytes(block[2:-1]))
                block.append(DLE)
                j += 2
            else:
                block.append(b[j])
                j += 1
        return None

    def send_acknowledged(self, packet_id, data):
        for _ in range(3):
            self.port.write(frame(packet_id, data))
            kind, got, payload = self.read_frame()
            if kind == "ok" and got == ACK and payload[:1] == bytes([packet_id]):
                return
        raise SystemExit("unit: no ACK for %d" % packet_id)


def main():
    port = serial.Serial(sys.argv[1], 9600, timeout=0.05)
    line = Line(port)
    product = struct.pack("<Hh", 1000, 330) + b"Played Unit Software Version 3.30\0"
    protocols = b"".join(struct.pack("<cH", tag, number) for tag, number in
                         ((b"P", 0), (b"L", 1), (b"A", 10), (b"T", 1), (b"A", 100), (b"D", 110)))
    while True:
        kind, packet_id, data = line.read_frame()
        if kind == "bad":
            port.write(frame(NAK, bytes([packet_id])))
            continue
        if packet_id in (ACK, NAK):
            continue
        port.write(frame(ACK, struct.pack("<H", packet_id)))
        if packet_id == 254:
            line.send_acknowledged(255, product)
            line.send_acknowledged(253, protocols)
        else:
            port.flush()
            return


if __name__ == "__main__":
    main()
