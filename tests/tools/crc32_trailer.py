#!/usr/bin/python3
"""Appends to a file the CRC-32 trailer that Ombrel's system-file update
checks: the register of the reflected CRC-32 (polynomial 0xEDB88320,
started at 0xFFFFFFFF, no final inversion) after the file's bytes, stored
little-endian, so that the CRC run on over the trailer gives 0.

    crc32_trailer.py IN OUT
"""

import sys

import crcmod

crc32 = crcmod.mkCrcFun(0x104C11DB7, initCrc=0xFFFFFFFF, rev=True, xorOut=0)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    with open(argv[2], "wb") as f:
        f.write(data + crc32(data).to_bytes(4, "little"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
