#!/usr/bin/env python3
"""Fails when code converts between wide text and std::filesystem::path
outside the one conversion pair (libs/WIN/WIN_HostPath.h). The standard
library converts wide text through the "C" locale whatever the user's
locale, so such a path fails on every letter beyond ASCII.

Types are not known here. A name counts as wide where its file (with the
header beside it) declares it with a wide type and never with a narrow or
unknown one; a function, where the sources declare it returning wide text
and never anything else (and Qt's toStdWString()); a name's c_str() or
data() is as wide as the name. Flagged: path::wstring() and
generic_wstring(); a path made, assigned, appended or concatenated to (/, /=,
+=, append, concat, assign), its file name or extension replaced, or handed
to a std::filesystem function from a wide literal, a wide name or a call of
a wide function.

usage: check_wide_paths.py ROOT [FILE...]
Without files, every source of ROOT's libs, pcapps, platform, setup and src
is read, tests aside.
"""

import pathlib
import re
import sys

SOURCE_FOLDERS = ("libs", "pcapps", "platform", "setup", "src")
PAIR = {"libs/WIN/WIN_HostPath.h", "libs/WIN/WIN_HostPath.cpp"}

WIDE_TYPE = r"(?:std::wstring_view|std::wstring|wchar_t\s*\*|wchar_t\s+const\s*\*)"
OTHER_TYPE = r"(?:std::string_view|std::string|char\s*\*|char\s+const\s*\*|path|auto|int|bool|QString)"
DECLARED = r"\s*(?:const\s*)?[&*]{0,2}\s*(\w+)\s*(?=[=;,)({\[:])"
RETURNING = r"\s*[&*]?\s+(?:\w+::)*(\w+)\s*\("
FS = r"(?:std::filesystem::|fs::|filesystem::)"
# The head of an argument: a literal's mark, or a qualified name with member
# accesses, and whether a call follows.
HEAD = r"\s*(L\"|(?:\w+::)*\w+(?:\s*(?:\.|->)\s*\w+)*)\s*(\()?"


def sources(root, files):
    if files:
        return [pathlib.Path(f) for f in files]
    found = []
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            parts = path.relative_to(root).parts
            if path.suffix in (".cpp", ".h") and "tests" not in parts and "testsupport" not in parts:
                if path.relative_to(root).as_posix() not in PAIR:
                    found.append(path)
    return found


def code_of(text):
    """The text without comments, string literals kept as their marks."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|(L?)"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

    def keep(match):
        if match.group(0).startswith("/"):
            return "\n" * match.group(0).count("\n")
        return (match.group(1) or "") + '""' if match.group(0).startswith(('"', 'L"')) else "' '"

    return pattern.sub(keep, text)


def names(code, kind):
    return set(re.findall(kind + DECLARED, code))


# What a path's text is read through: the name before it is the text.
TEXT_OF = ("c_str", "data")
WIDE_CALLS = ("wstring", "wstring_view", "toStdWString")


def main(argv):
    root = pathlib.Path(argv[1])
    files = sources(root, argv[2:])
    codes = {path: code_of(path.read_text(errors="replace")) for path in files}
    every = "\n".join(codes.values())
    wide_functions = set(re.findall(WIDE_TYPE + RETURNING, every))
    wide_functions -= set(re.findall(OTHER_TYPE + RETURNING, every))
    wide_functions -= {"path", "string", "wstring"}

    def wide(head, call, wide_names):
        if head == 'L"':
            return True
        parts = re.split(r"::|\.|->", head.replace(" ", ""))
        if call and len(parts) > 1 and parts[-1] in TEXT_OF:
            return parts[-2] in wide_names
        if call:
            return parts[-1] in wide_functions or parts[-1] in WIDE_CALLS
        return parts[-1] in wide_names

    uses = [(re.compile(pattern), what) for pattern, what in (
        (r"\.\s*(?:generic_)?wstring\s*\(\s*\)", None),
        (FS + r"path\s*(?:\w+\s*)?[({]" + HEAD, "path made from"),
        (FS + r"path\s+\w+\s*=" + HEAD, "path made from"),
        (r"/=?" + HEAD, "appended"),
        (FS + r"(?!path\b)\w+\s*\(" + HEAD, "handed"),
        # Members only a path has, whatever it is called.
        (r"(?:\.|->)\s*(?:concat|replace_filename|replace_extension)\s*\(" + HEAD, "appended"),
    )]
    found = 0
    for path, code in codes.items():
        beside = path.with_suffix(".h")
        context = code + (codes.get(beside, "") if beside != path and beside in codes else
                          (code_of(beside.read_text(errors="replace")) if beside.exists() and beside != path else ""))
        wide_names = names(context, WIDE_TYPE) - names(context, OTHER_TYPE)
        # Names of paths: assigned to, or appended to as strings are too.
        path_names = names(context, FS + r"path\b") - names(context, WIDE_TYPE)
        changes = []
        if path_names:
            named = r"\b(?:" + "|".join(sorted(path_names)) + r")"
            changes = [(re.compile(named + r"\s*(?:\+=|=(?!=))" + HEAD), "assigned"),
                       (re.compile(named + r"\s*(?:\.|->)\s*(?:append|assign)\s*\(" + HEAD), "appended")]
        for number, line in enumerate(code.split("\n"), 1):
            # Every use names a path, wide text, a division, or changes a path.
            if not re.search(r"/|wstring|path|fs|=|\(", line):
                continue
            if any(what is None or wide(match.group(1), match.group(2), wide_names)
                   for pattern, what in uses + changes for match in pattern.finditer(line)):
                found += 1
                print(f"{path}:{number}: {line.strip()}")
    if found:
        print(f"{found} conversion(s) between wide text and std::filesystem::path outside "
              "win::HostPath / win::WidePath (libs/WIN/WIN_HostPath.h)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
