#!/usr/bin/env python3
"""Seeds of the maps library's fuzz targets: family map index files written
from the format's own description. The card image seeds are the disk image
seeds of fuzz/dsk (make_seeds.py there).

    make_seeds.py <fuzz/corpus>
"""
import os
import shutil
import struct
import sys


def index_file(records, size=12, magic=b"Midx"):
    out = magic + struct.pack("<HII", 1, size, len(records))
    for record in records:
        out += struct.pack("<III", *record) + b"\xee" * (size - 12)
    return out


def main(corpus):
    folder = os.path.join(corpus, "mpl_map_index")
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "three.idx": index_file([(30, 0x2C0000, 3), (10, 0x70001, 1), (20, 0x70002, 2)]),
        "wide.idx": index_file([(1, 0x10001, 1), (2, 0x10001, 1)], 16),
        "empty.idx": index_file([]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    cards = os.path.join(corpus, "mpl_card_image")
    os.makedirs(cards, exist_ok=True)
    for name in ("plain.img", "two.img"):
        shutil.copyfile(os.path.join(corpus, "dsk_image", name), os.path.join(cards, name))


if __name__ == "__main__":
    main(sys.argv[1])
