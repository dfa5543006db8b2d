#!/usr/bin/env python3
"""Fails when code converts a host path between wide text and bytes other
than through win::WidePath and win::HostPath (libs/WIN/WIN_HostPath.h). A
name the system holds may be any bytes (a Latin-1 home folder, a TMPDIR
inside it, a drive mounted under a Latin-1 folder): the strict decoder
(glo::NarrowToWide(..., Utf8CodePage, false)) raises error 1113 on the first
byte that is no UTF-8, the lenient one (..., true) turns it into U+FFFD, and
the UTF-8 encoder (glo::WideToNarrow(..., Utf8CodePage)) writes U+FFFD for
each such byte that WidePath carried, so the path no longer names the file.

Types are not known here. Strict decoding: a text counts as a host path
where it comes from the system's names: a path's string() or native(), a
directory entry's d_name, getenv, realpath, getcwd, readlink, mkdtemp or
mkstemp (the buffer they fill), argv, or one of the file's own narrowings of
a path (a call of a function named Native, NativePath or HostPath); or where
it is a name the file fills or sets from one of those. Lenient decoding: the
same, but only where the text is a whole path (the command line, an entry's
name and a part of a path such as filename() are texts too, which may be
shown with U+FFFD). Either: where the decoded text is kept in a name that
says folder, directory, root, target or native; and through a function of
the file's own that only decodes its text as through the library's.
Encoding: UTF-8 narrowing whose result is handed straight to a call that
takes a path (open, stat, dlopen ...), made a std::filesystem::path, returned
by a function named Native, NativePath or HostPath, or kept in a name that
says path, folder, file, directory, target or native.

usage: check_host_path_conversions.py ROOT [FILE...]
Without files, every source of ROOT's libs, pcapps, platform, setup and src
is read, tests aside.
"""

import pathlib
import re
import sys

SOURCE_FOLDERS = ("libs", "pcapps", "platform", "setup", "src")
# The one place that converts paths: it converts only the runs that are UTF-8.
PAIR = {"libs/WIN/WIN_HostPath.cpp"}

# What yields a host path's bytes.
SOURCE = (r"(?:(?:\.|->)\s*(?:string|native|generic_string|u8string)\s*\(\s*\)"
          r"|(?:\.|->)\s*d_name\b"
          r"|\b(?:secure_getenv|getenv|realpath|getcwd|get_current_dir_name|canonicalize_file_name|dirname|basename"
          r"|Native|NativePath|HostPath)\s*\("
          r"|\bargv\s*\[)")
# What yields a whole path's bytes, the sources a lenient decoding is judged
# by: the command line and the names of entries and parts of a path are
# texts as well, which may be shown with a stand-in for what is no UTF-8.
WHOLE_PATH_SOURCE = (r"(?:(?:\.|->)\s*(?:string|native|generic_string|u8string)\s*\(\s*\)"
                     r"|\b(?:secure_getenv|getenv|realpath|getcwd|get_current_dir_name|canonicalize_file_name|dirname"
                     r"|Native|NativePath|HostPath)\s*\()")
PART_OF_PATH = r"\b(?:filename|stem|extension)\s*\(\s*\)"
# Functions that fill a buffer with a path: the argument index of the buffer.
FILLERS = {"mkdtemp": 0, "mkstemp": 0, "mkostemp": 0, "mkstemps": 0, "getcwd": 0, "realpath": 1, "readlink": 1,
           "readlinkat": 2}
DECODE = re.compile(r"NarrowToWide\s*\(")
ENCODE = re.compile(r"(?:WideToNarrow|WStringToNarrow)\s*\(")
PATH_CALLS = (r"(?:open|openat|stat|lstat|access|faccessat|dlopen|mkdir|mkdtemp|unlink|rmdir|rename|renameat2|fopen"
              r"|opendir|realpath|chmod|chown|truncate|symlink|readlink|OpenDescriptor|Create|ifstream|ofstream)")
PATH_NAME = r"\w*(?:[Pp]ath|[Ff]older|[Ff]ile|[Dd]ir|[Tt]arget|[Nn]ative)\w*"
# A decoded text kept as a folder ("path" and "file" name texts too: the
# path of an address, a file's name).
DECODED_PATH_NAME = r"\w*(?:[Ff]older|[Dd]ir|[Rr]oot|[Tt]arget|[Nn]ative)\w*"


def sources(root, files):
    if files:
        return [pathlib.Path(f) for f in files]
    found = []
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            parts = path.relative_to(root).parts
            if path.suffix in (".cpp", ".h", ".c") and "tests" not in parts and "testsupport" not in parts:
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


def arguments(code, start):
    """The call's arguments from the index after its "(": (texts, end)."""
    depth, current, found = 0, "", []
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                found.append(current.strip())
                return found, i
            depth -= 1
        elif c == "," and depth == 0:
            found.append(current.strip())
            current = ""
            continue
        current += c
    return found, len(code)


def head_name(expression):
    match = re.match(r"\s*(?:std::string_view\s*\(|std::string\s*\()?\s*&?\s*(\w+)", expression)
    return match.group(1) if match else None


def host_names(code, source=SOURCE):
    names = set()
    for name, index in FILLERS.items():
        for match in re.finditer(r"\b" + name + r"\s*\(", code):
            args, _ = arguments(code, match.end())
            if len(args) > index:
                filled = head_name(args[index])
                if filled:
                    names.add(filled)
    # Set from a source: "name = ...source...;" or "name(...source...)" or
    # "name{...source...}" in a declaration.
    for match in re.finditer(r"\b(\w+)\s*(=(?!=)|\(|\{)([^;]*);", code):
        if re.search(source, match.group(3)) and not re.match(r"(?:if|while|for|switch|return)$", match.group(1)):
            names.add(match.group(1))
    return names


def utf8_decoding(args):
    """A UTF-8 decoding, strict (false) or lenient (true)."""
    return (len(args) == 3 and re.fullmatch(r"(?:glo::)?Utf8CodePage|65001", args[1].replace(" ", ""))
            and args[2].replace(" ", "") in ("false", "true"))


def kept_as_path(code, start):
    """Whether the decoding named at start is kept under a path's name."""
    window = code[max(0, start - 300):start].replace("\n", " ")
    statement = window[max(window.rfind(";"), window.rfind("{"), window.rfind("}")) + 1:]
    return bool(re.search(r"\b" + DECODED_PATH_NAME + r"\s*(?:=|\(|\{)\s*(?:glo::)?$", statement))


def path_narrowing(code, start):
    """Whether the UTF-8 narrowing named at start gives a path."""
    window = code[max(0, start - 300):start].replace("\n", " ")
    line = code[code.rfind("\n", 0, start) + 1:start]
    statement = window[max(window.rfind(";"), window.rfind("{"), window.rfind("}")) + 1:]
    return bool(
        # handed to a call that takes a path
        re.search(r"\b" + PATH_CALLS + r"\s*\(\s*(?:::)?\s*(?:glo::)?$", line)
        # made a path
        or re.search(r"(?:fs::|std::filesystem::)path\b", statement)
        # the body of a narrowing of paths
        or re.search(r"\b(?:Native|NativePath|HostPath)\s*\([^()]*\)\s*(?:const\s*)?\{\s*return\s+(?:glo::)?$",
                     window)
        # kept under a path's name
        or re.search(r"\b" + PATH_NAME + r"\s*(?:=|\(|\{)\s*(?:glo::)?$", statement))


def own_decoders(code):
    """The file's own decoders: functions of one text that return its UTF-8
    decoding, by name, with their strictness ("false" or "true")."""
    decoders = {}
    pattern = (r"\b(\w+)\s*\(\s*const\s+std::string\s*&\s*(\w+)\s*\)\s*(?:const\s*)?\{\s*return\s+"
               r"(?:glo::)?NarrowToWide\s*\(")
    for match in re.finditer(pattern, code):
        args, _ = arguments(code, match.end())
        if utf8_decoding(args) and head_name(args[0]) == match.group(2):
            decoders[match.group(1)] = args[2].replace(" ", "")
    return decoders


def decodings(code):
    """Each UTF-8 decoding, of the library's decoder or of the file's own:
    (index, the decoded text, strictness)."""
    for match in DECODE.finditer(code):
        args, _ = arguments(code, match.end())
        if utf8_decoding(args):
            yield match.start(), args[0], args[2].replace(" ", "")
    for name, strictness in own_decoders(code).items():
        for match in re.finditer(r"(?<![\w:])" + name + r"\s*\(", code):
            args, _ = arguments(code, match.end())
            if len(args) == 1 and not args[0].startswith("const "):
                yield match.start(), args[0], strictness


def main(argv):
    root = pathlib.Path(argv[1])
    found = 0
    for path in sources(root, argv[2:]):
        code = code_of(path.read_text(errors="replace"))
        names = host_names(code)
        path_names = host_names(code, WHOLE_PATH_SOURCE)
        for start, text, strictness in sorted(decodings(code)):
            if strictness == "false":
                found_here = re.search(SOURCE, text) or head_name(text) in names
            else:
                found_here = ((re.search(WHOLE_PATH_SOURCE, text) and not re.search(PART_OF_PATH, text))
                              or head_name(text) in path_names)
            if found_here or kept_as_path(code, start):
                found += 1
                number = code.count("\n", 0, start) + 1
                print(f"{path}:{number}: {code.splitlines()[number - 1].strip()}")
        for match in ENCODE.finditer(code):
            args, _ = arguments(code, match.end())
            if len(args) == 2 and re.fullmatch(r"(?:glo::)?Utf8CodePage|65001", args[1].replace(" ", "")) and \
                    path_narrowing(code, match.start()):
                found += 1
                number = code.count("\n", 0, match.start()) + 1
                print(f"{path}:{number}: {code.splitlines()[number - 1].strip()}")
    if found:
        print(f"{found} conversion(s) of a host path outside win::WidePath / win::HostPath "
              "(libs/WIN/WIN_HostPath.h)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
