#!/usr/bin/python3
"""Writes the seeds of the fuzz target elf_loader into
fuzz/corpus/elf_loader/: small 32-bit little-endian ELF program files with a
code section, a data section and a dynamic segment of the system's own
layout (table entries hold offsets from the segment's start), encoded here
from the ELF layout.

    make_seeds.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "corpus", "elf_loader")


def sysv_hash(name):
    h = 0
    for c in name.encode():
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h ^= g >> 24
        h &= ~g & 0xFFFFFFFF
    return h


def dynamic(needed, symbols, buckets=3):
    strtab = b"\0"
    need_at = []
    for n in needed:
        need_at.append(len(strtab))
        strtab += n.encode() + b"\0"
    sym_at = []
    for name, _ in symbols:
        sym_at.append(len(strtab))
        strtab += name.encode() + b"\0"
    strtab += b"\0" * (-len(strtab) % 4)
    symtab = bytes(16) + b"".join(struct.pack("<IIIBBH", at, value, 0, 0x12, 0, 1)
                                  for at, (_, value) in zip(sym_at, symbols))
    table = [0] * buckets
    for i, (name, _) in enumerate(symbols):
        b = sysv_hash(name) % buckets
        while table[b]:
            b += 1
        table[b] = i + 1
    hashtab = struct.pack("<II", buckets, len(symbols) + 1) + b"".join(struct.pack("<I", x) for x in table)
    entries = len(needed) + 4
    str_off = entries * 8
    sym_off = str_off + len(strtab)
    hash_off = sym_off + len(symtab)
    seg = b"".join(struct.pack("<II", 1, at) for at in need_at)
    seg += struct.pack("<IIIIII", 4, hash_off, 5, str_off, 6, sym_off) + struct.pack("<II", 0, 0)
    return seg + strtab + symtab + hashtab


def elf(sections, dyn, vaddr):
    """sections: (name, type, flags, addr, bytes)"""
    shstr = b"\0"
    names = []
    for s in sections:
        names.append(len(shstr))
        shstr += s[0].encode() + b"\0"
    shstr_name = len(shstr)
    shstr += b".shstrtab\0"
    shnum = len(sections) + 2
    phnum = 2
    shoff = 52 + phnum * 32
    out = bytearray(shoff + shnum * 40)
    offsets = []
    for s in sections:
        out += bytes(-len(out) % 4096)
        offsets.append(len(out))
        if s[1] == 1:
            out += s[4]
    out += bytes(-len(out) % 4)
    dyn_off = len(out)
    out += dyn
    shstr_off = len(out)
    out += shstr
    struct.pack_into("<4sBBB9xHHIIIIIHHHHHH", out, 0, b"\x7fELF", 1, 1, 1, 3, 40, 1, vaddr, 52, shoff, 0,
                     52, 32, phnum, 40, shnum, shnum - 1)
    struct.pack_into("<8I", out, 52, 1, offsets[0], vaddr, vaddr, len(sections[0][4]), len(sections[0][4]), 5,
                     4096)
    struct.pack_into("<8I", out, 84, 2, dyn_off, 0, 0, len(dyn), len(dyn), 6, 4)
    for i, s in enumerate(sections):
        size = len(s[4]) if s[1] == 1 else 3000
        struct.pack_into("<10I", out, shoff + (i + 1) * 40, names[i], s[1], s[2], s[3], offsets[i], size, 0, 0,
                         4, 0)
    struct.pack_into("<10I", out, shoff + (shnum - 1) * 40, shstr_name, 3, 0, 0, shstr_off, len(shstr),
                     0, 0, 1, 0)
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    base = 0x24000000
    seeds = {
        "library": elf([(".text", 1, 6, base, b"\x5a" * 200)], dynamic([], [("SYS_dll_main", base + 16)]), base),
        "program_needing_itself": elf(
            [(".text", 1, 6, base, b"\x11" * 64), (".data", 1, 3, base + 0x10000, b"\x22" * 100),
             (".bss", 8, 3, base + 0x20000, b"")],
            dynamic(["/prog", "missing.so"], [("main", base), ("SYS_dll_main", base + 4)]), base),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
