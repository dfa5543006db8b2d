#!/usr/bin/python3
"""Reference reader of a raw NAND data card dump (devsim dump --raw).

Written from the card formats alone, to check what the card driver wrote:

  check DUMP --page P --spare S --block B --table-offset T --table-length L
        [--image FILE] [--expect-bad LIST]
      every written page: its page number, CRC-16 (crc-16-mcrf4xx of crcmod)
      and error-correcting code (16-bit for 256- and 512-byte pages, 32-bit
      with chunk parities for 2048-byte pages); the bad-block table record in
      block 0; with --image, the card's logical bytes (good blocks in order,
      the table's area left out) against the image. With --erased-past-end
      DUMP may end anywhere (a simulator's card file): the bytes past its
      end, up to the block they end, are erased; --blocks N takes only its
      first N blocks.
  avtn DUMP (as check) --offsets B,O,A,T,S [--sizes ...] [--last X]
       [--serial N] [--region OFFSET:FILE]... [--erased START:END]...
       [--claim N:FILE]...
      a NAND aviation card: the 120-byte directory at logical byte 0 (names,
      offsets, sizes in use, bytes 116 to 119), a valid serial number at its
      offset, the bytes of each region file at its logical offset; with
      --claim, region N (0 base map, 1 obstacles, 2 airports, 3 terrain)
      claims nothing (size 0 or all ones) or exactly the file (- for no
      file: nothing), its bytes at the region's offset; several --claim of
      one region are alternatives (a send cut short: the old data or the
      new).
  copy DUMP (as check) --at N [--expect-bad LIST]
      a copy of a NAND aviation card's block 0 in physical block N: its
      written pages, the tag "B0CP" and check value in the last 8 bytes of
      its table area, and the table record before them.
  seeds CORPUS
      small encoded pages and table records for the fuzz targets, written
      into CORPUS/usb_nand_page, CORPUS/usb_nand_bbt_record,
      CORPUS/usb_avtn_directory and CORPUS/usb_block0_copy.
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


def code16_by_byte(data, spare_part):
    """The 16-bit code as the format defines it, byte by byte."""
    a = 0
    for base, part in ((1536, spare_part), (3072, data)):
        for i, byte in enumerate(part):
            a ^= (T[byte] << 28) & 0xFFFFFFFF
            if T[byte] & 1:
                a ^= i + base
    q = rotl32(a, 4)
    k = (rotl32(a, 3) ^ (a >> 5)) & 0xFF
    return (q & 0xFFFF) ^ parity(k)


def code32_by_byte(data, spare_part):
    """The 32-bit code as the format defines it, byte by byte."""
    a = 0
    for base, part in ((0x6000000, spare_part), (0xC000000, data)):
        for i, byte in enumerate(part):
            a ^= T[byte]
            if T[byte] & 1:
                a ^= ((i + base) << 4) & 0xFFFFFFFF
    b = (a >> 1) ^ (a >> 17)
    return a ^ parity(((b >> 8) ^ b) & 0xFF)


# The same codes a whole part at a time (selftest holds them to the above):
# a is the XOR of T over the part's bytes and of (index + base) over the
# bytes of odd parity, and no index reaches the bits of its base, so that
# index + base is index | base.
T_BYTES = bytes(T)
PARITY_BYTES = bytes(parity(x) for x in range(256))
_POSITION_MASKS = {}


def xor_of_bytes(part):
    value = int.from_bytes(part, "little")
    width = 8 << max(0, (len(part) - 1).bit_length())
    while width > 8:
        width //= 2
        value = (value >> width) ^ (value & ((1 << width) - 1))
    return value


def xor_of_odd_positions(part, base):
    """The XOR of index + base over the bytes of odd parity."""
    odd = part.translate(PARITY_BYTES)
    flags = int.from_bytes(odd, "little")
    bits = max(1, (len(part) - 1).bit_length())
    if len(part) not in _POSITION_MASKS:
        _POSITION_MASKS[len(part)] = [int.from_bytes(bytes((i >> k) & 1 for i in range(len(part))), "little")
                                      for k in range(bits)]
    value = base if odd.count(1) & 1 else 0
    for k, mask in enumerate(_POSITION_MASKS[len(part)]):
        value ^= ((flags & mask).bit_count() & 1) << k
    return value


def code16(data, spare_part):
    a = 0
    for base, part in ((1536, bytes(spare_part)), (3072, bytes(data))):
        a ^= (xor_of_bytes(part.translate(T_BYTES)) << 28) & 0xFFFFFFFF
        a ^= xor_of_odd_positions(part, base)
    q = rotl32(a, 4)
    k = (rotl32(a, 3) ^ (a >> 5)) & 0xFF
    return (q & 0xFFFF) ^ parity(k)


def code32(data, spare_part):
    a = 0
    for base, part in ((0x6000000, bytes(spare_part)), (0xC000000, bytes(data))):
        a ^= xor_of_bytes(part.translate(T_BYTES))
        a ^= (xor_of_odd_positions(part, base) << 4) & 0xFFFFFFFF
    b = (a >> 1) ^ (a >> 17)
    return a ^ parity(((b >> 8) ^ b) & 0xFF)


def chunk_parities(data):
    """Bit c: the parity of the 16 bytes of chunk c (of its set bits)."""
    out = bytearray(16)
    for chunk in range(len(data) // 16):
        ones = int.from_bytes(data[16 * chunk:16 * chunk + 16], "little").bit_count()
        out[chunk // 8] |= (ones & 1) << (chunk % 8)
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


class Logical:
    """The logical bytes of a dump: its good blocks in order, the spare bytes
    of their pages left out; sliced without building the whole. A block
    erased whole (the blocks given) gives 0xFF bytes without a look at its
    pages."""

    def __init__(self, dump, good, page_size, raw_size, pages_per_block, erased=()):
        self.dump, self.good, self.p, self.raw, self.ppb = dump, good, page_size, raw_size, pages_per_block
        self.erased = set(erased)

    def __len__(self):
        return len(self.good) * self.p * self.ppb

    def __getitem__(self, where):
        start, stop, _ = where.indices(len(self))
        return b"".join(self.pieces(start, stop))

    def pieces(self, start, stop):
        """The bytes from start to stop, a run of one page or of one erased
        block at a time."""
        block_size = self.p * self.ppb
        erased = b"\xff" * block_size
        at = start
        while at < stop:
            block, within_block = divmod(at, block_size)
            if self.good[block] in self.erased:
                count = min(block_size - within_block, stop - at)
                yield erased if count == block_size else erased[:count]
            else:
                page, within = divmod(within_block, self.p)
                raw = (self.good[block] * self.ppb + page) * self.raw + within
                count = min(self.p - within, stop - at)
                yield self.dump[raw:raw + count]
            at += count

    def holds(self, start, path):
        """Whether the logical bytes from start on are the file's, compared
        piece by piece."""
        buffers = {}
        with open(path, "rb", buffering=0) as f:
            if start + os.fstat(f.fileno()).st_size > len(self):
                return False
            for piece in self.pieces(start, start + os.fstat(f.fileno()).st_size):
                buffer = buffers.setdefault(len(piece), bytearray(len(piece)))
                if f.readinto(buffer) != len(piece) or buffer != piece:
                    return False
        return True


class Dump:
    """The raw bytes of a dump file, read as they are asked for (mapping a
    large file costs more than reading what is looked at); with a length,
    the bytes past the file's end are erased."""

    def __init__(self, path, length=None):
        self.fd = os.open(path, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.length = self.size if length is None else length
        self.buffers = {}

    def __len__(self):
        return self.length

    def __getitem__(self, where):
        start, stop, _ = where.indices(self.length)
        held = os.pread(self.fd, max(0, min(stop, self.size) - start), start) if start < self.size else b""
        return held if len(held) == stop - start else held + b"\xff" * (stop - start - len(held))

    def block(self, start, count):
        """count bytes from start in a buffer kept for that count, valid
        until its next use."""
        buffer = self.buffers.setdefault(count, bytearray(count))
        got = os.preadv(self.fd, [buffer], start) if start < self.size else 0
        if got < count:
            buffer[got:] = b"\xff" * (count - got)
        return buffer


def read_card(report, args):
    """The bad blocks and the logical bytes (good blocks in order) of the
    dump, each written page checked; None when the dump is not whole blocks."""
    p, s, b = args.page, args.spare, args.block
    raw_size = p + s
    pages_per_block = b // p
    raw_block = raw_size * pages_per_block
    dump = Dump(args.dump)
    if args.blocks is not None:
        dump = Dump(args.dump, args.blocks * raw_block)
    elif len(dump) % raw_block != 0:
        if not args.erased_past_end:
            print("the dump is not a whole number of raw blocks")
            return None
        dump = Dump(args.dump, -(-len(dump) // raw_block) * raw_block)
    blocks = len(dump) // raw_block
    page = lambda i: dump[i * raw_size:(i + 1) * raw_size]

    first = args.table_offset // p
    record = b"".join(page(i)[:p] for i in range(first, first + args.table_length // p))
    bad = parse_record(report, record)
    if args.expect_bad is not None:
        wanted = [int(x) for x in args.expect_bad.split(",") if x]
        report.expect(bad == wanted, "bad blocks %s, expected %s" % (bad, wanted))

    erased = b"\xff" * raw_size
    erased_block = erased * pages_per_block
    good = [block for block in range(blocks) if block not in set(bad)]
    erased_blocks = []
    for block in good:
        if dump.block(block * raw_block, raw_block) == erased_block:
            erased_blocks.append(block)
            continue
        for i in range(block * pages_per_block, (block + 1) * pages_per_block):
            raw = page(i)
            if raw != erased:
                check_page(report, raw, p, s, i)
    return bad, Logical(dump, good, p, raw_size, pages_per_block, erased_blocks)


def check(args):
    report = Report()
    card = read_card(report, args)
    if card is None:
        return 1
    _bad, logical = card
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


AVTN_NAMES = [b"basemap.bin", b"obstacle.odb", b"airport.adb", b"terrain.tdb", b"esn.txt"]
SERIAL_INVALID = (0, 0xFFFFFFFF, 0x37303630)


def avtn_directory(offsets, sizes, last=0xFFFFFFFF):
    """The 120 bytes of a NAND aviation card's directory: five names padded
    with zeros to 16 bytes, five offsets, four sizes in use, the last field."""
    names = b"".join(n + bytes(16 - len(n)) for n in AVTN_NAMES)
    return names + struct.pack("<5I", *offsets) + struct.pack("<4I", *sizes) + struct.pack("<I", last)


def avtn(args):
    """The directory, serial number and regions of a NAND aviation card."""
    report = Report()
    card = read_card(report, args)
    if card is None:
        return 1
    _bad, logical = card
    d = logical[:120]
    for i, name in enumerate(AVTN_NAMES):
        report.expect(d[16 * i:16 * i + 16] == name + bytes(16 - len(name)), "directory name %s" % name.decode())
    offsets = struct.unpack("<5I", d[80:100])
    sizes = struct.unpack("<4I", d[100:116])
    wanted = [int(x, 0) for x in args.offsets.split(",")]
    report.expect(list(offsets) == wanted, "directory offsets %s, expected %s" % (offsets, wanted))
    if args.sizes:
        for i, text in enumerate(args.sizes.split(",")):
            if text != "-":
                report.expect(sizes[i] == int(text, 0), "size %d is %d, expected %s" % (i, sizes[i], text))
    if args.last is not None:
        report.expect(struct.unpack("<I", d[116:120])[0] == int(args.last, 0), "bytes 116 to 119 kept")
    at = offsets[4]
    if report.expect(at + 4 <= len(logical), "the serial number's offset %d lies in the dump" % at):
        serial = struct.unpack("<I", logical[at:at + 4])[0]
        report.expect(serial not in SERIAL_INVALID, "a valid serial number at %d" % at)
        if args.serial is not None:
            report.expect(serial == int(args.serial, 0), "serial 0x%08x, expected %s" % (serial, args.serial))
    for region in args.region or []:
        offset, _, path = region.partition(":")
        offset = int(offset, 0)
        data = open(path, "rb").read()
        got = logical[offset:offset + len(data)]
        if not report.expect(got == data, "region bytes at 0x%x" % offset) and len(got) == len(data):
            diff = next((i for i in range(min(len(got), len(data))) if got[i] != data[i]), min(len(got), len(data)))
            print("first difference at region byte 0x%x" % diff)
    claims = {}
    for claim in args.claim or []:
        index, _, path = claim.partition(":")
        claims.setdefault(int(index), []).append(path)
    for index, paths in sorted(claims.items()):
        size = sizes[index]
        if size in (0, 0xFFFFFFFF):
            report.passed += 1
            continue
        # Only a file of the claimed size can be what the region holds.
        lengths = [os.path.getsize(path) if path != "-" else None for path in paths]
        same = [path for path, length in zip(paths, lengths) if length == size]
        if report.expect(same, "region %d claims %d bytes, its last whole data %s" %
                         (index, size, " or ".join("none" if n is None else str(n) for n in lengths))):
            report.expect(any(logical.holds(offsets[index], path) for path in same),
                          "region %d holds its last whole data" % index)
    for pad in args.erased or []:
        start, _, end = pad.partition(":")
        start, end = int(start, 0), int(end, 0)
        report.expect(logical[start:end] == b"\xff" * (end - start), "erased bytes 0x%x to 0x%x" % (start, end))
    return report.close()


def copy_check_value(copy, at):
    """The 32-bit FNV-1a of every byte of a copy but its check value at at."""
    value = 2166136261
    for byte in bytes(copy[:at]) + bytes(copy[at + 4:]):
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def block0_copy(block0, record, table_offset, table_length):
    """A copy of a NAND aviation card's block 0: the block with the table's
    record in the table area, whose last 8 bytes hold "B0CP" and the 32-bit
    FNV-1a of every other byte of the copy."""
    copy = bytearray(block0)
    copy[table_offset:table_offset + len(record)] = record
    at = table_offset + table_length - 8
    copy[at:at + 4] = b"B0CP"
    copy[at + 4:at + 8] = struct.pack("<I", copy_check_value(copy, at + 4))
    return bytes(copy)


def check_copy(args):
    """A whole copy of block 0 in the physical block given."""
    report = Report()
    p, s, b = args.page, args.spare, args.block
    raw_size = p + s
    pages_per_block = b // p
    dump = Dump(args.dump, (args.at + 1) * raw_size * pages_per_block)
    data = bytearray()
    for i in range(args.at * pages_per_block, (args.at + 1) * pages_per_block):
        raw = dump[i * raw_size:(i + 1) * raw_size]
        if raw != b"\xff" * raw_size:
            check_page(report, raw, p, s, i)
        data += raw[:p]
    at = args.table_offset + args.table_length - 8
    if report.expect(data[at:at + 4] == b"B0CP", "block %d holds a copy's tag" % args.at):
        report.expect(struct.unpack("<I", data[at + 4:at + 8])[0] == copy_check_value(data, at + 4),
                      "the copy's check value")
    bad = parse_record(report, bytes(data[args.table_offset:at]))
    if args.expect_bad is not None:
        wanted = [int(x) for x in args.expect_bad.split(",") if x]
        report.expect(bad == wanted, "the copy's bad blocks %s, expected %s" % (bad, wanted))
    return report.close()


def seeds(args):
    """Seeds of the fuzz targets: a page is its kind (0: 512 + 16, 1: 2048 + 64,
    2: 256 + 8 bytes), the page counter (3 bytes, little-endian) and the raw
    page; a table record is its bytes."""
    pattern = lambda n, k: bytes((i * 7 + k) & 0xFF for i in range(n))
    page = lambda kind, counter, raw: bytes([kind]) + struct.pack("<I", counter)[:3] + raw
    kind1_block0 = bytearray(b"\xff" * 16384)
    kind1_block0[:120] = avtn_directory([1024, 0xA00000, 0x1200000, 0x1E00000, 502], [5000, 0, 77, 0])
    kind1_block0[502:506] = struct.pack("<I", 0x12345678)
    kind1_block0[1024:] = pattern(16384 - 1024, 6)
    kind1_copy = block0_copy(kind1_block0, table_record([3, 700], 512), 512, 512)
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
        "usb_avtn_directory": {
            "kind1": struct.pack("<IBB", 0x7D80000, 14, 9)
            + avtn_directory([1024, 0xA00000, 0x1200000, 0x1E00000, 502], [5000, 0, 77, 0x10000]),
            "kind2": struct.pack("<IBB", 0xFF00000, 17, 11)
            + avtn_directory([0x20064, 0x100000, 0x180000, 0x500000, 1000], [1, 2, 3, 4], 0x0BADF00D),
            "unwritten": struct.pack("<IBB", 0xFF00000, 17, 11) + b"\xff" * 120,
            "descending": struct.pack("<IBB", 0x100000, 12, 9) + avtn_directory([8192, 4096, 9000, 9500, 200], [0] * 4),
            "over_table": struct.pack("<IBB", 0xFF00000, 17, 11)
            + avtn_directory([2048, 0x100000, 0x180000, 0x500000, 1000], [0] * 4),
        },
        "usb_block0_copy": {
            "kind1": b"\x00" + kind1_copy,
            "kind1_damaged": b"\x00" + kind1_copy[:700] + b"\x00" + kind1_copy[701:],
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
    for seed in range(8):
        data = bytes((i * 131 + seed * 17 + (i * i >> 3)) & 0xFF for i in range(2048))
        spare = bytes((i * 7 + seed) & 0xFF for i in range(60))
        report.expect(code32(data, spare) == code32_by_byte(data, spare), "32-bit code %d, whole" % seed)
        report.expect(code16(data[:512], spare[:14]) == code16_by_byte(data[:512], spare[:14]),
                      "16-bit code %d, whole" % seed)
    raw = encode_page(bytes(range(256)) * 2, 16, 0x123456)
    report.expect(CRC16(raw[:526]) == 0, "an encoded page's CRC runs to 0")
    check_page(report, raw, 512, 16, 0x123456)
    check_page(report, encode_page(bytes(range(256)) * 8, 64, 77), 2048, 64, 77)
    report.expect(table_record([], 512)[:8] == bytes.fromhex("58424C4B537C0000"), "empty record")
    d = avtn_directory([1024, 2, 3, 4, 502], [9, 8, 7, 6], 0x01020304)
    report.expect(len(d) == 120 and d[16:29] == b"obstacle.odb\x00" and d[96:100] == b"\xf6\x01\x00\x00"
                  and d[116:] == b"\x04\x03\x02\x01", "aviation directory layout")
    return report.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)

    def card_command(name, run):
        """A command on a dump, told the card's page, spare, block and table."""
        command = commands.add_parser(name)
        command.add_argument("dump")
        for option in ("--page", "--spare", "--block", "--table-offset", "--table-length"):
            command.add_argument(option, type=int, required=True)
        command.add_argument("--expect-bad")
        command.set_defaults(run=run)
        return command

    c = card_command("check", check)
    c.add_argument("--image")
    c.add_argument("--erased-past-end", action="store_true", help="DUMP may end inside a block")
    c.add_argument("--blocks", type=int, help="only the first BLOCKS blocks of DUMP, erased past its end")
    s = commands.add_parser("seeds")
    s.add_argument("dir")
    s.set_defaults(run=seeds)
    a = card_command("avtn", avtn)
    a.add_argument("--erased-past-end", action="store_true", help="DUMP may end inside a block")
    a.add_argument("--blocks", type=int, help="only the first BLOCKS blocks of DUMP, erased past its end")
    a.add_argument("--offsets", required=True, help="base map, obstacle, airport, terrain, serial")
    a.add_argument("--sizes", help="sizes in use, - for any")
    a.add_argument("--last", help="bytes 116 to 119")
    a.add_argument("--serial")
    a.add_argument("--region", action="append", help="OFFSET:FILE, the bytes expected there")
    a.add_argument("--erased", action="append", help="START:END, logical bytes that read 0xFF")
    a.add_argument("--claim", action="append",
                   help="N:FILE, what region N may claim (- for nothing); several for one region are alternatives")
    k = card_command("copy", check_copy)
    k.add_argument("--at", type=int, required=True, help="the physical block that holds the copy")
    t = commands.add_parser("selftest")
    t.set_defaults(run=selftest)
    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
