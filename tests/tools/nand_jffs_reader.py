#!/usr/bin/python3
"""Lists the files of the JFFS volume in an Ombrel NAND simulation file.

Written from the on-flash format alone (sectors of 512 data bytes and a
16-byte spare record, dirnodes, inode nodes, data and large-file sectors,
the obsolete record, bad-block marks, the version rule, the 16-bit
correcting code and the CRC-16), as an independent check of the kernel's
reader. It never writes the file.

Of two entries with one name in one directory (what a power cut leaves of
a rename onto an existing name) the one written later counts: the higher
entry sequence (a u32 in the dirnode's reserved bytes 16 to 19), or on
equal sequences the higher inode.

    nand_jffs_reader.py NAND-FILE

prints one line per entry, sorted by path:
    D <path>
    F <size> <hex of the contents, or -> <path>
and exits 0; 2 when the file is not a NAND simulation file.
"""

import sys

import crcmod

TRAILER = 328
MAGIC = 0x32679431
PAGE = 512
SPARE = 16
MARKER = 0xA1
T_DIRNODE, T_INODE, T_DATA, T_LARGE = 0x8001, 0x8002, 0x8003, 0x8004
ROOT = 1
SLOTS = 1034
# chip id >> 8: log2 of the chip size and of the erase block
CHIPS = {0xE6: (23, 13), 0x73: (24, 14), 0x75: (25, 14), 0x76: (26, 14), 0x79: (27, 14)}

crc16 = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=True, xorOut=0)


def le16(b, at):
    return b[at] | b[at + 1] << 8


def le32(b, at):
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24


def _parity_entry(b):
    parity = bin(b).count("1") & 1
    xor = 0
    for i in range(8):
        if b >> i & 1:
            xor ^= i
    return parity | xor << 1


PARITY = [_parity_entry(b) for b in range(256)]


def ecc16(buf):
    acc = 0
    for i, byte in enumerate(buf):
        t = PARITY[byte]
        acc ^= t << 28
        if t & 1:
            acc ^= 0xC00 + i
    acc = ((acc << 4) | (acc >> 28)) & 0xFFFFFFFF
    q = PARITY[((acc >> 1) ^ (acc >> 9)) & 0xFF] & 1
    return (acc ^ q) & 0xFFFF


def ecc_correct(stored, computed, buf):
    """(ok, stored code): corrects one bit in buf (a bytearray) or in the
    stored code."""
    if stored == computed:
        return True, stored
    s = stored ^ computed
    if bin(s).count("1") % 2 == 0:
        return False, stored
    c = s >> 1
    if s < 0xC000:
        if s < 2:
            return True, stored ^ 1
        d = (c & -c).bit_length() - 1
        if c & ~(1 << d):
            return False, stored
        return True, stored ^ (1 << (d + 1))
    byte = (c >> 3) - 0xC00
    if byte < 0 or byte >= len(buf):
        return False, stored
    buf[byte] ^= 1 << (c & 7)
    return True, stored


def checked(buf, code_at, start, end):
    """Checks buf[start:end] against the code stored at code_at, correcting
    one bit; False when it cannot be trusted."""
    body = bytearray(buf[start:end])
    ok, code = ecc_correct(le16(buf, code_at), ecc16(body), body)
    if ok:
        buf[start:end] = body
        buf[code_at] = code & 0xFF
        buf[code_at + 1] = code >> 8
    return ok


def check_spare(sp):
    return checked(sp, 14, 0, 14)


def check_data(sp, data):
    if crc16(bytes(data)) == le16(sp, 8):
        return True
    body = bytearray(data)
    ok, _ = ecc_correct(le16(sp, 10), ecc16(body), body)
    if ok and crc16(bytes(body)) == le16(sp, 8):
        data[:] = body
        return True
    return False


def check_node(node):
    if not checked(node, 10, 0, 10):
        return False
    typ = le16(node, 2)
    if typ == T_DIRNODE:
        def crc_of(n):
            copy = bytearray(n[:128])
            copy[12:16] = bytes(4)
            return crc16(bytes(copy))
        if crc_of(node) == le16(node, 14) and ecc16(node[14:128]) == le16(node, 12):
            return True
        return checked(node, 12, 14, 128) and crc_of(node) == le16(node, 14)
    if typ == T_INODE:
        if crc16(bytes(node[:52])) == le16(node, 52) and ecc16(node[:54]) == le16(node, 54):
            return True
        return checked(node, 54, 0, 54) and crc16(bytes(node[:52])) == le16(node, 52)
    return False


def newer(v_old, v_new):
    """The version rule: the new copy wins when its version minus the old
    one, as a signed 8-bit number, is 0 (found later) or above."""
    d = (v_new - v_old) & 0xFF
    return d < 0x80


class Chip:
    def __init__(self, raw):
        self.raw = raw
        if len(raw) < TRAILER or le32(raw, len(raw) - 4) != MAGIC:
            raise ValueError("no NAND simulation file")
        chip_id = le32(raw, len(raw) - 8)
        if chip_id >> 8 not in CHIPS:
            raise ValueError("unknown chip 0x%X" % chip_id)
        size_shift, blk_shift = CHIPS[chip_id >> 8]
        self.size = 1 << size_shift
        block = 1 << blk_shift
        self.S = block // PAGE
        reserved = (block + 0x1FFFFF) // block * block + block
        self.blocks = (self.size - reserved) // block
        if len(raw) != self.size + (self.size // PAGE) * SPARE + TRAILER:
            raise ValueError("wrong file size")

    def spare(self, n):
        at = self.size + n * SPARE
        return bytearray(self.raw[at:at + SPARE])

    def data(self, n):
        return bytearray(self.raw[n * PAGE:(n + 1) * PAGE])


def erased(sp):
    return sp[0] == 0xFF and le16(sp, 4) == 0xFFFF


def obsolete(sp):
    return not le16(sp, 2) & 0x8000 and le16(sp, 4) == 0


def bad_block(chip, b):
    # An obsolete mark, complete or torn after the type, can leave type 0
    # too (over a type with a flipped bit); the bad-block mark keeps the
    # inode field erased (one bit flipped at most) or marks more than one
    # of the first four sectors.
    marks = 0
    for k in range(4):
        sp = chip.spare(b * chip.S + k)
        if sp == bytes(SPARE):
            return True
        if sp[0] == MARKER and le16(sp, 2) == 0 and not obsolete(sp):
            marks += 1
            if bin(~le16(sp, 4) & 0xFFFF).count("1") <= 1 or marks > 1:
                return True
    return False


def large_positions(chip, b, ino, first_index):
    n = 0
    for q in range(chip.S):
        sp = chip.spare(b * chip.S + q)
        if erased(sp) or obsolete(sp) or not check_spare(sp):
            break
        if sp[0] != MARKER or le16(sp, 2) != T_LARGE or le16(sp, 4) != ino or le16(sp, 6) != first_index + q:
            break
        n += 1
    return n


def live(sp):
    """Whether a written spare that is not obsolete is a live one of ours
    (corrected in place)."""
    return check_spare(sp) and sp[0] == MARKER and le16(sp, 2) & 0x8000


def good_spare_after_first(chip, b):
    for k in range(1, chip.S):
        sp = chip.spare(b * chip.S + k)
        if not erased(sp) and not obsolete(sp) and live(sp):
            return True
    return False


def scan(chip):
    """Copies of every slot in the order the flash holds them."""
    copies = {}   # (ino, index) -> [(version, payload)]
    blocks = {}   # (ino, slot) -> [(version, positions, block)]
    for b in range(chip.blocks):
        if bad_block(chip, b):
            continue
        for k in range(chip.S):
            n = b * chip.S + k
            sp = chip.spare(n)
            if erased(sp):
                break
            if obsolete(sp):
                continue
            if not live(sp):
                # a damaged sector or an obsolete mark a cut stopped; a
                # first sector not ours makes the block foreign only when
                # no other sector carries a good spare
                if k == 0 and sp[0] != MARKER and not good_spare_after_first(chip, b):
                    break
                continue
            typ, ino, index = le16(sp, 2) & 0x8007, le16(sp, 4), le16(sp, 6)
            if typ == T_LARGE:
                if k == 0 and index >= 2 and (index - 2) % chip.S == 0:
                    pos = large_positions(chip, b, ino, index)
                    blocks.setdefault((ino, (index - 2) // chip.S + 2), []).append((sp[1], pos, b))
                    break
                continue
            data = chip.data(n)
            if typ in (T_DIRNODE, T_INODE):
                if not check_node(data) or le16(data, 2) != typ:
                    continue
                ino = le16(data, 8)
                copies.setdefault((ino, index), []).append((data[1], data))
            elif typ == T_DATA:
                if check_data(sp, data):
                    copies.setdefault((ino, index), []).append((sp[1], data))
    winners = {}
    for key, found in copies.items():
        best = found[0]
        for cand in found[1:]:
            if newer(best[0], cand[0]):
                best = cand
        winners[key] = best[1]
    large = {}
    for key, found in blocks.items():
        best = found[0]
        for cand in found[1:]:
            if newer(best[0], cand[0]):
                best = cand if cand[1] >= best[1] else best
            elif cand[1] > best[1]:
                best = cand
        large[key] = best[2]
    return winners, large


def files(chip):
    winners, large = scan(chip)
    inodes = {}
    for (ino, index), payload in winners.items():
        inodes.setdefault(ino, {})[index] = payload
    for (ino, slot), block in large.items():
        inodes.setdefault(ino, {}).setdefault("large", {})[slot] = block
    entries = {}  # (parent, name) -> (sequence, ino)
    for ino, parts in inodes.items():
        if ino in (0, ROOT) or 0 not in parts or le16(parts[0], 28) == 0:
            continue
        key = (le16(parts[0], 28), bytes(parts[0][36:126]).split(b"\0", 1)[0])
        later = (le32(parts[0], 16), ino)
        if key not in entries or later > entries[key]:
            entries[key] = later
    nodes = {}
    for (parent, raw_name), (_, ino) in entries.items():
        parts = inodes[ino]
        if 1 not in parts:
            continue
        inode = parts[1]
        name = raw_name.decode("utf-8", "replace")
        mode, size = le32(inode, 20), le32(inode, 24)
        content = contents(chip, parts, size)
        if content is None:
            continue
        nodes[ino] = (parent, name, (mode & 0x1F000) == 0x1000, content)
    # entries whose parent is gone go too, until nothing more goes
    while True:
        orphans = [i for i, n in nodes.items() if n[0] != ROOT and n[0] not in nodes]
        if not orphans:
            break
        for i in orphans:
            del nodes[i]
    listing = {}
    for ino, (parent, name, is_dir, content) in nodes.items():
        path, cur, depth = "/" + name, parent, 0
        while cur != ROOT and depth < 64:
            path = "/" + nodes[cur][1] + path
            cur, depth = nodes[cur][0], depth + 1
        listing[path] = (is_dir, content)
    return listing


def contents(chip, parts, size):
    """The file's bytes, or None when a sector inside its size is missing;
    sectors past the size do not count."""
    sectors = (size + PAGE - 1) // PAGE
    out = bytearray()
    if "large" in parts:
        S = chip.S
        for slot in range(2, 2 + (sectors + S - 1) // S):
            block = parts["large"].get(slot)
            if block is None:
                return None
            for q in range(S):
                sp, data = chip.spare(block * S + q), chip.data(block * S + q)
                if len(out) < size and not (check_spare(sp) and check_data(sp, data)):
                    return None
                out += data
    else:
        for index in range(2, 2 + sectors):
            if index >= SLOTS or index not in parts:
                return None
            out += parts[index]
    return bytes(out[:size])


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        raw = f.read()
    try:
        chip = Chip(raw)
    except ValueError as e:
        print("nand_jffs_reader: %s" % e, file=sys.stderr)
        return 2
    for path, (is_dir, content) in sorted(files(chip).items()):
        if is_dir:
            print("D %s" % path)
        else:
            print("F %d %s %s" % (len(content), content.hex() or "-", path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
