#!/usr/bin/env python3
"""Writes the USB traffic of a programmer exchange as a usbmon capture
(pcap, link type 220) that umockdev-run --pcap replays to the libusb backend.

The exchange is a text file, one transfer per line, in the order the host
submits them ("#" starts a comment):

    [repeat COUNT] control TYPE REQUEST VALUE INDEX LENGTH [out DATA] -> COMPLETION
    [repeat COUNT] bulk ENDPOINT LENGTH [out DATA] -> COMPLETION
    [repeat COUNT] interrupt ENDPOINT LENGTH [out DATA] -> COMPLETION
    complete ENDPOINT -> COMPLETION

TYPE, REQUEST, VALUE, INDEX and ENDPOINT are hexadecimal, LENGTH and COUNT
decimal. DATA is hexadecimal bytes (blanks allowed), "zeros", or
"pattern:OFFSET": LENGTH bytes of the test pattern from byte OFFSET on (byte
k of the pattern is (k * 7 + (k >> 8) * 13) mod 256, so a block moved by
whole pages still differs). A repeated transfer goes on through the pattern:
its n-th time takes the pattern from OFFSET + n * LENGTH on. Parts joined by
"+" follow each other; there "zeros:COUNT", "erased:COUNT" (0xFF bytes) and
"pattern:OFFSET:COUNT" say how many bytes they give.
COMPLETION is "ok" (everything went out), "in DATA" (what came in; nothing
after "in" for a transfer that brought no bytes), "status ERRNO" (a failed
transfer, for example -108 for a device that went away, -32 for a stall,
-110 for a time-out) or "pending" (the transfer does not complete here: it
waits until the host cancels it, or until a later "complete" line of its
endpoint completes the oldest one waiting, so that transfers of several
endpoints can overlap as they do when the host has more than one pending).

Usage: make_capture.py EXCHANGE CAPTURE [--then EXCHANGE]... [--bus 1] [--device 2]

Each --then exchange follows the one before, as a device does one exchange
after the other.
"""

import argparse
import io
import struct
import sys

LINKTYPE_USB_LINUX_MMAPPED = 220
INTERRUPT, CONTROL, BULK = 1, 2, 3
EINPROGRESS = -115


def pattern(offset, length):
    return bytes(((k * 7 + (k >> 8) * 13) & 0xFF) for k in range(offset, offset + length))


def parse_part(text, where):
    """One part of a "+" joined DATA: hexadecimal, zeros:COUNT, erased:COUNT or pattern:OFFSET:COUNT."""
    if text.startswith("zeros:"):
        return bytes(int(text[len("zeros:"):]))
    if text.startswith("erased:"):
        return b"\xff" * int(text[len("erased:"):])
    if text.startswith("pattern:"):
        offset, _, count = text[len("pattern:"):].partition(":")
        if not count:
            sys.exit(f"{where}: a joined pattern needs its count")
        return pattern(int(offset), int(count))
    try:
        return bytes.fromhex(text)
    except ValueError:
        sys.exit(f"{where}: bad hexadecimal data {text!r}")


def parse_data(text, length, where, repetition=0):
    if "+" in text:
        return b"".join(parse_part(part, where) for part in text.split("+"))
    if text == "zeros":
        return bytes(length)
    if text.startswith("pattern:"):
        return pattern(int(text[len("pattern:"):]) + repetition * length, length)
    try:
        return bytes.fromhex(text)
    except ValueError:
        sys.exit(f"{where}: bad hexadecimal data {text!r}")


class Writer:
    def __init__(self, out, bus, device):
        self.out = out
        self.bus = bus
        self.device = device
        self.time_us = 0
        self.count = 0
        self.pending = []
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0x7FFFFFFF, LINKTYPE_USB_LINUX_MMAPPED))

    def packet(self, urb_id, event, xfer, endpoint, status, length, data, setup=None):
        self.time_us += 125
        sec, usec = divmod(self.time_us, 1000000)
        header = struct.pack(
            "<QBBBBHbbqiiII8siiII",
            urb_id, ord(event), xfer, endpoint, self.device, self.bus,
            0 if setup is not None else ord("-"),
            0 if data else ord("<" if event == "S" else ">"),
            sec, usec, status, length, len(data),
            setup if setup is not None else bytes(8), 0, 0, 0, 0)
        assert len(header) == 64
        record = header + data
        self.out.write(struct.pack("<IIII", sec, usec, len(record), len(record)))
        self.out.write(record)

    def transfer(self, where, words, completion, repetition):
        """One submission and, unless it stays pending, its completion."""
        self.count += 1
        urb_id = 0xFFFF880000000000 + self.count
        if words[0] == "complete" and len(words) == 2:
            self.complete_pending(where, int(words[1], 16), completion)
            return
        data_text = None
        if "out" in words:
            at = words.index("out")
            words, data_text = words[:at], "".join(words[at + 1:])
        if words[0] == "control" and len(words) == 6:
            rtype, req, value, index = (int(w, 16) for w in words[1:5])
            length = int(words[5])
            setup = struct.pack("<BBHHH", rtype, req, value, index, length)
            xfer, endpoint = CONTROL, 0x80 if rtype & 0x80 else 0x00
        elif words[0] in ("bulk", "interrupt") and len(words) == 3:
            setup = None
            xfer = BULK if words[0] == "bulk" else INTERRUPT
            endpoint, length = int(words[1], 16), int(words[2])
        else:
            sys.exit(f"{where}: not a transfer: {' '.join(words)!r}")
        outgoing = b""
        if data_text is not None:
            outgoing = parse_data(data_text, length, where, repetition)
            if len(outgoing) != length:
                sys.exit(f"{where}: {len(outgoing)} bytes of data for a length of {length}")
        self.packet(urb_id, "S", xfer, endpoint, EINPROGRESS, length, outgoing, setup)

        if completion == "pending":
            self.pending.append((urb_id, xfer, endpoint, length, repetition))
            return
        self.finish(where, urb_id, xfer, endpoint, length, completion, repetition)

    def complete_pending(self, where, endpoint, completion):
        """Completes the oldest transfer of the endpoint that was left pending."""
        for at, waiting in enumerate(self.pending):
            if waiting[2] == endpoint:
                del self.pending[at]
                urb_id, xfer, _, length, repetition = waiting
                self.finish(where, urb_id, xfer, endpoint, length, completion, repetition)
                return
        sys.exit(f"{where}: no transfer of endpoint {endpoint:02x} is pending")

    def finish(self, where, urb_id, xfer, endpoint, length, completion, repetition):
        kind, _, value = completion.partition(" ")
        if kind == "ok":
            self.packet(urb_id, "C", xfer, endpoint, 0, length, b"")
        elif kind == "in":
            incoming = parse_data(value.replace(" ", ""), length, where, repetition)
            if len(incoming) > length:
                sys.exit(f"{where}: {len(incoming)} bytes in for a length of {length}")
            self.packet(urb_id, "C", xfer, endpoint, 0, len(incoming), incoming)
        elif kind == "status":
            self.packet(urb_id, "C", xfer, endpoint, int(value), 0, b"")
        else:
            sys.exit(f"{where}: not a completion: {completion!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exchange")
    parser.add_argument("capture")
    parser.add_argument("--bus", type=int, default=1)
    parser.add_argument("--device", type=int, default=2)
    parser.add_argument("--then", action="append", default=[])
    args = parser.parse_args()

    # Written only when the whole exchange is good, so no half capture is left.
    out = io.BytesIO()
    writer = Writer(out, args.bus, args.device)
    for exchange in [args.exchange] + args.then:
        with open(exchange, encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                line = line.split("#", 1)[0].strip()
                if not line:
                    continue
                where = f"{exchange}:{number}"
                request, _, completion = (part.strip() for part in line.partition("->"))
                words = request.split()
                count = 1
                if words[0] == "repeat" and len(words) > 2 and words[1].isdigit():
                    count, words = int(words[1]), words[2:]
                for repetition in range(count):
                    writer.transfer(where, words, completion, repetition)
    with open(args.capture, "wb") as capture:
        capture.write(out.getvalue())


if __name__ == "__main__":
    main()
