#!/usr/bin/env python3
"""Fails when an object of the program (not of a test) defines the standard
library's conversions between wide text and std::filesystem::path. They go
through the "C" locale (see check_wide_paths.py); win::HostPath and
win::WidePath are the program's one conversion pair. Where the source check
reads the text, this one reads what the compiler made of it, so no spelling
of the conversion passes: every use instantiates the library's templates
path::_S_convert<wchar_t> or path::_S_str_convert<wchar_t, ...> (inlined
or not, their local converter's vtable stays) in the object that uses it.

usage: check_wide_path_symbols.py BUILD [OBJECT...]
Without objects, every object file below BUILD's libs, pcapps, platform,
setup and src is read, but for those of test programs and test support (a
folder named with "test").
"""

import pathlib
import subprocess
import sys

SOURCE_FOLDERS = ("libs", "pcapps", "platform", "setup", "src")
# The templates' mangled names: _S_convert<wchar_t> and _S_str_convert<wchar_t, ...>.
MARKS = (b"10_S_convertIw", b"14_S_str_convertIw")


def objects(build, files):
    if files:
        return [pathlib.Path(f) for f in files]
    found = []
    for folder in SOURCE_FOLDERS:
        for path in sorted((build / folder).rglob("*.o")):
            if not any("test" in part for part in path.relative_to(build).parts[:-1]):
                found.append(path)
    return found


def defined_conversions(path):
    """The conversions the object defines, demangled."""
    # The bytes first: nm runs only on the few objects that name one.
    data = path.read_bytes()
    if not any(mark in data for mark in MARKS):
        return []
    listing = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    mangled = [line.split()[-1] for line in listing.splitlines()
               if any(mark.decode() in line for mark in MARKS)]
    if not mangled:
        return []
    return subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True, text=True,
                          check=True).stdout.split("\n")[:-1]


def main(argv):
    build = pathlib.Path(argv[1])
    found = 0
    for path in objects(build, argv[2:]):
        symbols = defined_conversions(path)
        if symbols:
            found += 1
            print(f"{path}:")
            for symbol in symbols:
                print(f"  {symbol}")
    if found:
        print(f"{found} object(s) define the standard library's conversions between wide text and "
              "std::filesystem::path; use win::HostPath / win::WidePath (libs/WIN/WIN_HostPath.h)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
