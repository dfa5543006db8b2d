#!/usr/bin/python3
"""Reference reader of a raw NAND data card dump (devsim dump --raw).

Written from the card formats alone, to check what the card driver wrote:

  check DUMP --page P --spare S --block B --table-offset T --table-length L
        [--image FILE] [--expect-bad LIST]
      every written page: its page number, CRC-16 (crc-16-mcrf4xx of crcmod)
      and error-correcting code (16-bit for 256- and 512-byte pages, 32-bit
      with chunk parities for 2048-byte pages); the bad-block table record in
      block 0; with --image, the card's logical bytes (good blocks in order,
      the table's area left out) against the image.
  seeds CORPUS
      small encoded pages and table records for the fuzz targets, written
      into CORPUS/usb_nand_page and CORPUS/usb_nand_bbt_record.
  selftest
      the CRC's check value and an encode/check round.

Prints "N passed, M failed" and exits 1 when anything failed.
"""

import argparse
import os
import struct
import sys

import crcmod.predefined

CRC16 = crcmod.predefined.mkCrcFun("crc-16-mcrf4xx")
MAGIC = b"XBLK" + b"S"


def bit_table():
    """t(x): 2 * XOR of the numbers of the set bits + the parity of x."""
    table = []
    for x in range(256):
        numbers = 0
        ones = 0
        for bit in range(8):
            if x >> bit & 1:
                numbers ^= bit
                ones += 1
        table.append(2 * numbers + (ones & 1))
    return table


T = bit_table()


def parity(value):
    return bin(value).count("1") & 1


def rotl32(value, n):
    return ((value << n) | (value >> (32 - n))) & 0xFFFFFFFF


def code16(data, spare_part):
    a = 0
    for base, part in ((1536, spare_part), (3072, data)):
        for i, byte in enumerate(part):
            a ^= (T[byte] << 28) & 0xFFFFFFFF
            if T[byte] & 1:
                a ^= i + base
    q = rotl32(a, 4)
    k = (rotl32(a, 3) ^ (a >> 5)) & 0xFF
    return (q & 0xFFFF) ^ parity(k)


def code32(data, spare_part):
    a = 0
    for base, part in ((0x6000000, spare_part), (0xC000000, data)):
        for i, byte in enumerate(part):
            a ^= T[byte]
            if T[byte] & 1:
                a ^= ((i + base) << 4) & 0xFFFFFFFF
    b = (a >> 1) ^ (a >> 17)
    return a ^ parity(((b >> 8) ^ b) & 0xFF)


def chunk_parities(data):
    out = bytearray(16)
    for chunk in range(len(data) // 16):
        folded = 0
        for byte in data[16 * chunk:16 * chunk + 16]:
            folded ^= byte
        out[chunk // 8] |= parity(folded) << (chunk % 8)
    return bytes(out)


def encode_page(data, spare_size, number):
    """The raw page (data + spare) as the card format asks for it."""
    data = bytes(data)
    if spare_size < 8:
        return data + b"\xff" * spare_size
    spare = bytearray(spare_size)
    spare[0:3] = struct.pack("<I", number)[:3]
    if len(data) == 2048:
        spare[3] = 1
        spare[4:20] = chunk_parities(data)
        spare[60:64] = struct.pack("<I", code32(data, spare[:60]))
    else:
        s = spare_size
        spare[s - 4:s - 2] = struct.pack("<H", CRC16(data + bytes(spare[:s - 4])))
        spare[s - 2:s] = struct.pack("<H", code16(data, spare[:s - 2]))
    return data + bytes(spare)


def table_record(blocks, length, trailer=bytes(6)):
    body = MAGIC + b"\x00" + struct.pack("<H", len(blocks)) + b"".join(struct.pack("<H", b) for b in blocks)
    body = bytearray(body)
    body[5] = (-sum(body)) & 0xFF
    return bytes(body) + trailer + bytes(length - len(body) - len(trailer))


class Report:
    def __init__(self):
        self.passed = 0
        self.failures = []

    def expect(self, ok, what):
        if ok:
            self.passed += 1
        elif len(self.failures) < 50:
            self.failures.append(what)
        else:
            self.failures.append(None)
        return ok

    def close(self):
        for failure in self.failures:
            if failure is not None:
                print("FAILED: " + failure)
        print("%d passed, %d failed" % (self.passed, len(self.failures)))
        return 1 if self.failures else 0


def check_page(report, raw, page_size, spare_size, number):
    data, spare = raw[:page_size], raw[page_size:]
    where = "page 0x%x" % number
    report.expect(struct.unpack("<I", spare[0:3] + b"\x00")[0] == number & 0xFFFFFF, where + ": page number")
    if page_size == 2048:
        report.expect(spare[3] == 1, where + ": byte 3 is 1")
        report.expect(spare[4:20] == chunk_parities(data), where + ": chunk parities")
        report.expect(spare[20:60] == bytes(40), where + ": zeros")
        report.expect(struct.unpack("<I", spare[60:64])[0] == code32(data, spare[:60]), where + ": 32-bit code")
    else:
        s = spare_size
        report.expect(spare[3:s - 4] == bytes(s - 7), where + ": zeros")
        crc = struct.unpack("<H", spare[s - 4:s - 2])[0]
        report.expect(crc == CRC16(data + spare[:s - 4]), where + ": CRC-16")
        report.expect(struct.unpack("<H", spare[s - 2:s])[0] == code16(data, spare[:s - 2]), where + ": 16-bit code")


def parse_record(report, record):
    if not report.expect(record[:5] == MAGIC, "block 0 holds the table record"):
        return []
    n = struct.unpack("<H", record[6:8])[0]
    if not report.expect(n <= 160, "at most 160 bad blocks"):
        return []
    report.expect(sum(record[:8 + 2 * n]) & 0xFF == 0, "record checksum")
    blocks = [struct.unpack("<H", record[8 + 2 * i:10 + 2 * i])[0] for i in range(n)]
    report.expect(blocks == sorted(set(blocks)), "bad blocks ascend")
    report.expect(record[14 + 2 * n:] == bytes(len(record) - 14 - 2 * n), "zeros after the trailer")
    return blocks


def check(args):
    report = Report()
    dump = open(args.dump, "rb").read()
    p, s, b = args.page, args.spare, args.block
    raw_size = p + s
    pages_per_block = b // p
    if len(dump) % (raw_size * pages_per_block) != 0:
        print("the dump is not a whole number of raw blocks")
        return 1
    blocks = len(dump) // (raw_size * pages_per_block)
    page = lambda i: dump[i * raw_size:(i + 1) * raw_size]

    first = args.table_offset // p
    record = b"".join(page(i)[:p] for i in range(first, first + args.table_length // p))
    bad = parse_record(report, record)
    if args.expect_bad is not None:
        wanted = [int(x) for x in args.expect_bad.split(",") if x]
        report.expect(bad == wanted, "bad blocks %s, expected %s" % (bad, wanted))

    logical = bytearray()
    for block in range(blocks):
        if block in bad:
            continue
        for i in range(block * pages_per_block, (block + 1) * pages_per_block):
            raw = page(i)
            if raw != b"\xff" * raw_size:
                check_page(report, raw, p, s, i)
            logical += raw[:p]

    if args.image:
        image = open(args.image, "rb").read()
        table = slice(args.table_offset, args.table_offset + args.table_length)
        expected = bytearray(image)
        got = bytearray(logical[:len(image)])
        expected[table] = bytes(len(expected[table]))
        got[table] = bytes(len(got[table]))
        report.expect(len(logical) >= len(image), "the image fits the good blocks")
        if not report.expect(got == expected, "logical bytes equal the image"):
            at = next(i for i in range(min(len(got), len(expected))) if got[i] != expected[i])
            print("first difference at logical byte 0x%x" % at)
    return report.close()


def seeds(args):
    """Seeds of the fuzz targets: a page is its kind (0: 512 + 16, 1: 2048 + 64,
    2: 256 + 8 bytes), the page counter (3 bytes, little-endian) and the raw
    page; a table record is its bytes."""
    pattern = lambda n, k: bytes((i * 7 + k) & 0xFF for i in range(n))
    page = lambda kind, counter, raw: bytes([kind]) + struct.pack("<I", counter)[:3] + raw
    flipped = bytearray(encode_page(pattern(512, 4), 16, 12))
    flipped[40] ^= 0x08
    items = {
        "usb_nand_page": {
            "page512_7": page(0, 7, encode_page(pattern(512, 1), 16, 7)),
            "page512_flipped": page(0, 12, bytes(flipped)),
            "page512_erased": page(0, 3, b"\xff" * 528),
            "page512_programmed": page(0, 0, b"isa prog C93KI5F4/" + pattern(510, 5)),
            "page256_3": page(2, 3, encode_page(pattern(256, 2), 8, 3)),
            "page2048_9": page(1, 9, encode_page(pattern(2048, 3), 64, 9)),
            "page2048_0": page(1, 0, encode_page(bytes(2048), 64, 0)),
        },
        "usb_nand_bbt_record": {
            "record_59": table_record([5, 9], 512),
            "record_empty": table_record([], 512),
            "record_trailer": table_record([1, 2, 700], 512, bytes([2, 3, 0x78, 0x56, 0x34, 0x12])),
        },
    }
    count = 0
    for target, files in items.items():
        folder = os.path.join(args.dir, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
            count += 1
    print("%d passed, 0 failed" % count)
    return 0


def selftest(_args):
    report = Report()
    report.expect(CRC16(b"123456789") == 0x6F91, "CRC-16/MCRF4XX check value")
    report.expect(T[0] == 0 and T[1] == 1 and T[2] == 3 and T[0xFF] == 0, "bit table")
    raw = encode_page(bytes(range(256)) * 2, 16, 0x123456)
    report.expect(CRC16(raw[:526]) == 0, "an encoded page's CRC runs to 0")
    check_page(report, raw, 512, 16, 0x123456)
    check_page(report, encode_page(bytes(range(256)) * 8, 64, 77), 2048, 64, 77)
    report.expect(table_record([], 512)[:8] == bytes.fromhex("58424C4B537C0000"), "empty record")
    return report.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser("check")
    c.add_argument("dump")
    c.add_argument("--page", type=int, required=True)
    c.add_argument("--spare", type=int, required=True)
    c.add_argument("--block", type=int, required=True)
    c.add_argument("--table-offset", type=int, required=True)
    c.add_argument("--table-length", type=int, required=True)
    c.add_argument("--image")
    c.add_argument("--expect-bad")
    c.set_defaults(run=check)
    s = commands.add_parser("seeds")
    s.add_argument("dir")
    s.set_defaults(run=seeds)
    t = commands.add_parser("selftest")
    t.set_defaults(run=selftest)
    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
