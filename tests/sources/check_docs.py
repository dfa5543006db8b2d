#!/usr/bin/env python3
"""Fails when the repository's map no longer fits the tree: a path that
README.md or a page of docs/ gives and that does not exist, a name of the
code or a test case that no source holds, or a module that
docs/ARCHITECTURE.md does not name.

A path is a text in backticks whose first part is one of the repository's
top folders (`libs/USB/USB_ChipTable.h`, `platform/devsim`); a pattern in it
(`fuzz/<target>`, `DVX_<Kind>XferDialog.{h,cpp}`) is checked up to the
folder before it. A link of a page to a file beside it ([text](PAGE.md#part))
is a path too, and so is each word of a code block that starts with a top
folder. Texts outside the tree (`/etc/udev/rules.d`, `build-run/...`)
are left alone.

A name of the code is a text in backticks that is an identifier of the
code's own shapes: qualified (`usb::CardKind_t`), a type (`DriverTable_t`), a
function (`FindCardGeometry`, `ChipGeometry(key)`) or a word in camel case
(`kKindChips`). Each of its identifiers must be a word of some source of the
tree. A test case, `Suite.Case` in backticks, must be defined by a TEST,
TEST_F, TEST_P or TYPED_TEST of that suite and name.

The modules are the folders of libs, platform and tests, and pcapps/skyferry,
setup, src, fuzz and benchmarks: each must be in a path of ARCHITECTURE.md.

usage: check_docs.py ROOT
"""

import pathlib
import re
import sys

TOP = ("libs", "src", "platform", "pcapps", "setup", "tests", "fuzz", "benchmarks", "cmake", "scripts", "schemas",
       "samples", "resources", "docs", ".ci")
MODULE_PARENTS = ("libs", "platform", "tests")
MODULES = ("pcapps/skyferry", "setup", "src", "fuzz", "benchmarks")
MAP = "docs/ARCHITECTURE.md"

CODE = re.compile(r"`([^`\n]+)`")
FENCE = re.compile(r"^```[^\n]*\n(.*?)^```", re.S | re.M)
LINK = re.compile(r"\]\(([^)\s]+)\)")
IDENT = r"[A-Za-z_~][A-Za-z0-9_]*"
SYMBOL = re.compile(rf"^(?:{IDENT}::)*{IDENT}(?:\([^()]*\))?$")
TEST_CASE = re.compile(r"^([A-Z][A-Za-z0-9_]*)\.([A-Z][A-Za-z0-9_]*)$")
SOURCES = ("*.h", "*.cpp", "*.c", "*.py", "*.cmake", "CMakeLists.txt", "*.txt", "*.sh", "*.xsd", "*.in",
           "*.umockdev", "*.dlg")


def pages(root):
    found = [root / "README.md"] if (root / "README.md").exists() else []
    return found + sorted((root / "docs").glob("*.md"))


def paths_of(text):
    """The repository paths in a page's backticks and in the words of its code
    blocks, patterns cut at their folder."""
    blocks = FENCE.findall(text)
    tokens = CODE.findall(FENCE.sub("", text))
    tokens += [word.rstrip(",.;:") for block in blocks for word in re.split(r"[\s()]+", block)]
    for token in tokens:
        if re.search(r"\s", token) or token.split("/")[0] not in TOP:
            continue
        cut = re.search(r"[<{*]", token)
        if cut:
            token = token[: cut.start()].rsplit("/", 1)[0]
        yield token.rstrip("/")


def symbols_of(text):
    """The names of the code and the test cases in a page's backticks."""
    for token in CODE.findall(FENCE.sub("", text)):
        if token.split("/")[0] in TOP:
            continue
        case = TEST_CASE.match(token)
        if case:
            yield ("test", case.groups())
            continue
        if not SYMBOL.match(token):
            continue
        name = token.split("(")[0]
        if "::" in name or name.endswith("_t") or "(" in token or re.search(r"[a-z][A-Z]", name):
            yield ("name", tuple(part for part in name.split("::") if part))


class Sources:
    """The words and the test cases of the tree's sources, read once."""

    def __init__(self, root):
        self.words = set()
        self.tests = set()
        case = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)")
        for pattern in SOURCES:
            for path in root.rglob(pattern):
                if any(part.startswith(".") or part.startswith("build") for part in path.relative_to(root).parts):
                    continue
                try:
                    text = path.read_text(encoding="utf-8", errors="replace")
                except OSError:
                    continue
                self.words.update(re.findall(r"[A-Za-z_~][A-Za-z0-9_]*", text))
                self.tests.update(case.findall(text))

    def lacks(self, kind, parts):
        if kind == "test":
            return parts not in self.tests
        return any(part not in self.words for part in parts)


def links_of(text):
    for target in LINK.findall(text):
        if "://" not in target and not target.startswith(("#", "mailto:")):
            yield target.split("#")[0]


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    root = pathlib.Path(argv[1])
    missing = []
    named = set()
    checked = 0
    symbols = 0
    sources = Sources(root)
    for page in pages(root):
        text = page.read_text(encoding="utf-8")
        where = page.relative_to(root).as_posix()
        for path in paths_of(text):
            checked += 1
            if where == MAP:
                named.add(path)
            if not (root / path).exists():
                missing.append(f"{where}: `{path}` does not exist")
        for kind, parts in symbols_of(text):
            symbols += 1
            if sources.lacks(kind, parts):
                shown = ".".join(parts) if kind == "test" else "::".join(parts)
                missing.append(f"{where}: {'the test case' if kind == 'test' else 'the name'} `{shown}` is in no source")
        for target in links_of(text):
            if target and not (page.parent / target).exists():
                missing.append(f"{where}: the link to {target} leads nowhere")
    modules = [f"{parent}/{child.name}" for parent in MODULE_PARENTS if (root / parent).is_dir()
               for child in sorted((root / parent).iterdir()) if child.is_dir()]
    modules += [module for module in MODULES if (root / module).is_dir()]
    unnamed = [module for module in modules
               if not any(path == module or path.startswith(module + "/") for path in named)]
    for line in missing:
        print(line)
    for module in unnamed:
        print(f"{MAP} does not name `{module}`")
    print(f"{checked} path(s) and {symbols} name(s) checked, {len(missing)} that do not exist")
    print(f"{len(unnamed)} module(s) not named")
    return 1 if missing or unnamed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
