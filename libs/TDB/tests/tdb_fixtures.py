#!/usr/bin/env python3
"""Fixtures of the installed-map catalogue, written with struct alone.

    tdb_fixtures.py build OUT            product files, registry hive, Maps folders
                                         and info.xml files for the TDB tests
    tdb_fixtures.py seeds PRODUCTS INFO  fuzz seeds: product files, info.xml files
    tdb_fixtures.py catalogue OUT F P    F product folders of P products in all,
                                         each product file with its signature

Product files are runs of records (type letter, 16-bit little-endian length,
body); texts are zero-terminated in the product's code page. A signed file ends
with a 20-byte "T" record whose bytes 0-3 hold zlib's CRC-32 of everything
before that record, little-endian.
"""

import calendar
import os
import struct
import sys
import zlib

NS = "http://www.vorlix.com/xmlschemas/MapProduct/v1"


# ---------------------------------------------------------------- product files

def rec(kind, body):
    return struct.pack("<cH", kind.encode("ascii"), len(body)) + body


def txt(text, codepage="cp1252"):
    return text.encode(codepage) + b"\0"


def p_record(pid, version, name, *groups, codepage="cp1252"):
    body = struct.pack("<IH", pid, version) + txt(name, codepage) + b"".join(groups)
    return rec("P", body)


def g2(data_version, family, codepage="cp1252"):
    return struct.pack("<H", data_version) + txt(family, codepage)


def g3(flag1=0, option=32, flag2=1, flag3=1, flag4=1, flag5=0, unused=0):
    return struct.pack("<BBBBBBI", flag1, option, flag2, flag3, flag4, flag5, unused)


def g4(level):
    return struct.pack("<B", level)


def g5(flag6, mode, routing, lat1, lon1, lat2, lon2):
    return struct.pack("<BBBiiii", flag6, mode, routing, lat1, lon1, lat2, lon2)


def u32(value):
    return struct.pack("<I", value)


def u16(value):
    return struct.pack("<H", value)


def u8(value):
    return struct.pack("<B", value)


def common(rid, parent, box, name, codepage="cp1252"):
    return struct.pack("<IIIIII", rid, parent, *box) + txt(name, codepage)


def leaf(rid, parent, name, subfiles, box=(1, 2, 3, 4), word=7, leaf_byte=9, pair=None, value=0,
         names=True, more_pairs=()):
    """An "L" record; subfiles is a list of (name, size)."""
    body = common(rid, parent, box, name) + struct.pack("<HH", word, len(subfiles))
    body += b"".join(u32(size) for _, size in subfiles) + u8(leaf_byte)
    if pair is not None:
        body += struct.pack("<BBI", pair[0], pair[1], value)
        if names:
            body += b"".join(txt(n) for n, _ in subfiles)
            if more_pairs:
                body += u16(len(more_pairs)) + b"".join(struct.pack("<BB", *p) for p in more_pairs)
    return rec("L", body)


def composite(rid, parent, name, box=(5, 6, 7, 8)):
    return rec("B", common(rid, parent, box, name))


def signed(records, filler=b"\xA5" * 16):
    data = b"".join(records)
    return data + rec("T", struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF) + filler)


def set_year(path, year):
    stamp = calendar.timegm((year, 6, 15, 12, 0, 0, 0, 0, 0))
    os.utime(path, (stamp, stamp))


def full_product(pid=0x2C0001, version=400):
    """Every group of the "P" record and every record kind, signed."""
    groups = [
        g2(123, "Côte Family"),
        g3(flag1=1, option=7, flag2=0, flag3=1, flag4=0, flag5=1, unused=0xDEADBEEF),
        g4(5),
        g5(1, 1, 1, 1000, -2000, -3000, 4000),
        u32(1252),
        u32(25000),
        u8(0),
        u8(1) + u8(1),
        u32(11) + u32(0),
        u8(1) + u32(0) + u32(44),
        u16(0x1234),
        u8(1),
    ]
    records = [
        p_record(pid, version, "Côte d'Azur", *groups),
        rec("X", b"skipped"),
        rec("D", u32(0x204) + txt("© Vorlix Corporation") + u32(30 << 24) + txt("Map data © Someone")),
        rec("R", u8(1) + txt("North") + u8(2) + txt("South") + u8(1) + txt("Again")),
        rec("S", u8(1) + u8(2) + txt("Lakes") + u8(1) + u8(1) + txt("Hills")),
        rec("Z", b""),
        leaf(1, 0, "Leaf One", [("ONE.TRE", 100), ("ONE.RGN", 250)], pair=(3, 4), value=77,
             more_pairs=((5, 6),)),
        composite(2, 0, "Group Two"),
        leaf(3, 2, "Leaf Three", [("THREE.TRE", 40)], pair=(8, 9), value=1),
    ]
    return signed(records)


def product_files():
    """name -> (bytes, year of the last write or None)."""
    east = p_record(0x10001, 300, "Terrova - East")
    hawaii = p_record(0x10002, 300, "Trailvane - Hawaii")
    base = [g2(100, "Family"), g3(), g4(1)]
    files = {
        "terrova_east.tdb": (east, None),
        "trailvane_1998.tdb": (hawaii, 1998),
        "trailvane_1999.tdb": (hawaii, 1999),
        "trailvane_2001.tdb": (hawaii, 2001),
        "unknown_oldest.tdb": (p_record(0x10003, 300, "Nowhere Map"), None),
        "renumbered.tdb": (p_record(0x2C0000, 300, "Renumbered", *base), None),
        "zero.tdb": (p_record(0, 300, "Zero Product", *base), None),
        "empty.tdb": (b"", None),
        "first_not_p.tdb": (rec("R", u8(1) + txt("North")) + east, None),
        "p_short.tdb": (rec("P", struct.pack("<IH", 1, 300) + b"No end"), None),
        "version_499.tdb": (p_record(0x10004, 499, "Fourish", *base), None),
        "version_500.tdb": (p_record(0x10005, 500, "Five", *base), None),
        "groups_to_5.tdb": (p_record(0x10006, 300, "To Five", g2(100, "Fam"), g3(), g4(2),
                                     g5(0, 0, 0, 100, 200, 300, 400)), None),
        "box_zero.tdb": (p_record(0x10007, 300, "Zero Box", g2(100, "Fam"), g3(), g4(2),
                                  g5(0, 1, 0, 0, 0, 0, 0), u32(1250)), None),
        "box_latitude.tdb": (p_record(0x10008, 300, "Far North", g2(100, "Fam"), g3(), g4(2),
                                      g5(0, 1, 0, (1 << 30) + 1, 0, 0, 0)), None),
        "box_cut.tdb": (p_record(0x10009, 300, "Cut Box", g2(100, "Fam"), g3(), g4(2),
                                 g5(0, 1, 1, 10, 20, 30, 40)[:-2]), None),
        "level_product.tdb": (p_record(0x20001, 300, "Level", g2(100, "Fam"), g3()), None),
        "codepage_unknown.tdb": (p_record(0x1000A, 300, "Odd", g2(100, "Fam"), g3(), g4(2),
                                          g5(0, 0, 0, 0, 0, 0, 0), u32(4242)), None),
        "codepage_1251.tdb": (p_record(0x1000B, 300, "Карта", g2(100, "Семья", "cp1251"), g3(), g4(2),
                                       g5(0, 0, 0, 0, 0, 0, 0), u32(1251), codepage="cp1251")
                              + rec("C", txt("Авторы", "cp1251")), None),
        "full.tdb": (full_product(), None),
        "two_c.tdb": (east + rec("C", txt("One")) + rec("C", txt("Two")), None),
        "empty_c_then_c.tdb": (east + rec("C", b"") + rec("C", txt("Two")), None),
        "c_lines.tdb": (east + rec("C", txt("Same") + txt("COPYRIGHT MAPSTEAD.") + txt("Same")
                                   + txt("COPYRIGHT VORLIX CORPORATION") + b"Unterminated"), None),
        "d_flags.tdb": (east + rec("D", u32(0xF07) + txt("All") + u32(30 << 24) + txt("Thirty")
                                   + u32(0x204) + txt("Zero") + u32(0x202) + txt("One") + b"\x01\x02"),
                        None),
        "d_no_text.tdb": (east + rec("D", u32(1) + b"cut"), None),
        "regions_tree.tdb": (east + leaf(1, 0, "L1", [("A.TRE", 10), ("A.RGN", 20)], pair=(1, 2))
                             + composite(2, 0, "B2") + leaf(3, 2, "L3", [("C.TRE", 5)]), None),
        "regions_child_first.tdb": (east + leaf(3, 2, "L3", [("C.TRE", 5)]) + composite(2, 0, "B2"), None),
        "regions_duplicate.tdb": (east + leaf(1, 0, "L1", []) + leaf(1, 0, "L1 again", []), None),
        "regions_leaf_parent.tdb": (east + leaf(1, 0, "L1", []) + leaf(2, 1, "L2", []), None),
        "leaf_after_byte.tdb": (east + leaf(1, 0, "Short", [("A.TRE", 10), ("A.RGN", 20)]), None),
        "leaf_after_sizes.tdb": (east + rec("L", common(1, 0, (1, 2, 3, 4), "Cut") + struct.pack("<HH", 7, 1)
                                            + u32(10)), None),
        "leaf_pair_cut.tdb": (east + rec("L", common(1, 0, (1, 2, 3, 4), "Cut") + struct.pack("<HH", 7, 0)
                                         + u8(9) + u8(1)), None),
        "leaf_empty.tdb": (east + leaf(1, 0, "Empty", [], pair=(1, 1), value=3), None),
        "record_cut.tdb": (east + rec("R", u8(1) + txt("North"))[:-2], None),
        "record_header_cut.tdb": (east + b"R\x05", None),
        "second_run.tdb": (east + leaf(1, 0, "L1", [("A", 10)]) + rec("R", u8(1) + txt("N"))
                           + leaf(2, 0, "L2", [("B", 5)]), None),
        "second_run_zero.tdb": (east + leaf(1, 0, "L1", []) + rec("R", u8(1) + txt("N"))
                                + leaf(2, 0, "L2", [("B", 5)]), None),
        "product6.tdb": (p_record(6, 300, "Six", g2(100, "Fam"), g3()) + leaf(1, 0, "L1", [("A", 1)]),
                         None),
    }
    # The integrity check.
    signed_records = [p_record(0x30001, 400, "Signed", *base), rec("R", u8(1) + txt("North"))]
    ok = signed(signed_records)
    files["signed_ok.tdb"] = (ok, None)
    body_at = len(ok) - 30
    files["signed_changed.tdb"] = (ok[:body_at] + bytes([ok[body_at] ^ 0x01]) + ok[body_at + 1:], None)
    files["signed_filler.tdb"] = (ok[:-1] + bytes([ok[-1] ^ 0xFF]), None)
    files["unsigned_400.tdb"] = (b"".join(signed_records), None)
    old = [p_record(0x30002, 350, "Old", *base), rec("R", u8(1) + txt("North"))]
    files["unsigned_350.tdb"] = (b"".join(old), None)
    files["signed_350_wrong.tdb"] = (b"".join(old) + rec("T", b"\0" * 20), None)
    files["signature_short.tdb"] = (b"".join(old) + rec("T", b"\1" * 10), None)
    return files


# ------------------------------------------------------------------ info.xml

def element(name, value, indent="  "):
    return f"{indent}<{name}>{value}</{name}>\n"


def info_xml(name, sub_products, family_id=None, data_format="Original", idx=None, mdr=None, trf=None,
             typ=None, extra=""):
    """sub_products: list of dicts with ID, BaseMap, TDB, Directory and the optional paths."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n', f'<MapProduct xmlns="{NS}">\n', element("Name", name)]
    out.append(element("DataFormat", data_format))
    if family_id is not None:
        out.append(element("ID", family_id))
    for tag, value in (("IDX", idx), ("MDR", mdr), ("TRF", trf), ("TYP", typ)):
        if value is not None:
            out.append(element(tag, value))
    out.append(extra)
    for sub in sub_products:
        out.append("  <SubProduct>\n")
        out.append(element("Name", sub.get("Name", "Sub"), "    "))
        for tag in ("ID", "BaseMap", "TDB", "Directory", "Notice"):
            if tag in sub:
                out.append(element(tag, sub[tag], "    "))
        for tag in ("StartupLogo", "AboutLogo"):
            for value in sub.get(tag, []):
                out.append(element(tag, value, "    "))
        if "MapLogosPath" in sub:
            out.append(element("MapLogosPath", sub["MapLogosPath"], "    "))
        out.append("  </SubProduct>\n")
    out.append("</MapProduct>\n")
    return "".join(out)


def sub(number, directory, tdb="product.tdb", base="base", **more):
    return dict(ID=number, BaseMap=base, TDB=tdb, Directory=directory, **more)


def invalid_infos():
    good_sub = sub(1, "d")
    valid = info_xml("Good", [good_sub])
    return {
        "no_data_format.xml": valid.replace(element("DataFormat", "Original"), ""),
        "bad_data_format.xml": valid.replace(">Original<", ">Modern<"),
        "id_zero.xml": info_xml("Zero", [good_sub], family_id=0),
        "id_text.xml": info_xml("Text", [good_sub], family_id="twelve"),
        "sub_id_negative.xml": info_xml("Negative", [sub(-1, "d")]),
        "no_sub_product.xml": info_xml("Empty", []),
        "wrong_order.xml": valid.replace(element("Name", "Good") + element("DataFormat", "Original"),
                                         element("DataFormat", "Original") + element("Name", "Good")),
        "unknown_element.xml": info_xml("Extra", [good_sub], extra=element("Colour", "red")),
        "wrong_namespace.xml": valid.replace(NS, "http://www.vorlix.com/xmlschemas/MapProduct/v2"),
        "no_namespace.xml": valid.replace(f' xmlns="{NS}"', ""),
        "not_well_formed.xml": valid.replace("</MapProduct>", "</MapProducts>"),
        "missing_tdb.xml": info_xml("NoTdb", [dict(ID=1, BaseMap="b", Directory="d")]),
        "empty_file.xml": "",
    }


def valid_infos():
    return {
        "minimal.xml": info_xml("Minimal", [sub(1, "")]),
        "everything.xml": info_xml("Everything", [sub(1, "a", Notice="n.txt", StartupLogo=["s1", "s2"],
                                                      AboutLogo=["a1"], MapLogosPath="logos")],
                                   family_id=65535, data_format="NT", idx="i", mdr="m", trf="t", typ="y",
                                   extra=""),
        "big_id.xml": info_xml("Big", [sub(1, "d")], family_id=70000),
        "padded_id.xml": info_xml("Padded", [sub("007", "d")], family_id=" 42 "),
    }


# ------------------------------------------------------------------ registry

def hive_escape(text, quoted):
    out = []
    for ch in text:
        code = ord(ch)
        special = ch == '"' if quoted else ch == "\\"
        if ch == "%" or code < 0x20 or code == 0x7F or special:
            out.append("%%{%X}" % code)
        else:
            out.append(ch)
    return "".join(out)


class Hive:
    """The text form of a registry hive: [key path] headers and value lines."""

    def __init__(self):
        self.keys = {}  # path (tuple of names) -> list of value lines

    def key(self, *path):
        for i in range(1, len(path) + 1):
            self.keys.setdefault(tuple(path[:i]), [])
        return self.keys[tuple(path)]

    def sz(self, path, name, value):
        self.key(*path).append('"%s"=sz:"%s"' % (hive_escape(name, True), hive_escape(value, True)))

    def binary(self, path, name, data):
        self.key(*path).append('"%s"=binary:%s' % (hive_escape(name, True), ",".join("%02x" % b for b in data)))

    def dword(self, path, name, value):
        self.key(*path).append('"%s"=dword:%08x' % (hive_escape(name, True), value))

    def text(self):
        lines = ["; Vorlix registry hive HKEY_LOCAL_MACHINE"]
        for path in sorted(self.keys, key=lambda p: [n.upper() for n in p]):
            lines.append("")
            lines.append("[%s]" % "\\".join(hive_escape(n, False) for n in path))
            lines.extend(self.keys[path])
        return "\n".join(lines) + "\n"


def registry(out):
    hive = Hive()
    products = os.path.join(out, "products")
    hive.key("Scenarios", "Empty", "Software", "Vorlix")

    root = ("Scenarios", "Main", "Software", "Vorlix", "Chartbay")
    prod = root + ("Products",)
    hive.sz(prod, "InstallDir", "C:\\Chartbay\\")

    def product(path, tdb, loc="Loc\\Maps", bmap="Base\\Map"):
        if tdb is not None:
            hive.sz(path, "TDB", tdb)
        if bmap is not None:
            hive.sz(path, "Bmap", bmap)
        if loc is not None:
            hive.sz(path, "Loc", loc)

    full = prod + ("2883585",)
    product(full, os.path.join(products, "full.tdb"))
    hive.sz(full, "Notice", "Notes\\notice.txt")
    hive.binary(full, "Partial Install", [1])
    hive.sz(full + ("Logos", "Startup"), "zz", "Logo\\first.bmp")
    hive.sz(full + ("Logos", "Startup"), "aa", "Logo\\second.bmp")
    hive.sz(full + ("Logos", "About"), "only", "Logo\\about.bmp")
    product(prod + ("12",), "C:\\Maps\\twelve.tdb")
    product(prod + ("abc",), "C:\\Maps\\abc.tdb")
    product(prod + ("13",), "C:\\Maps\\thirteen.tdb", loc=None)
    hive.dword(prod + ("14",), "TDB", 14)
    product(prod + ("14",), None)
    product(prod + ("19660801",), "C:\\Maps\\registry.tdb")

    fam = root + ("Families",)
    hive.binary(fam + ("Alpha",), "ID", [5, 0])
    for name in ("IDX", "MDR", "TRF", "TYP"):
        hive.sz(fam + ("Alpha",), name, "C:\\Alpha\\" + name.lower())
    product(fam + ("Alpha", "3"), "C:\\Alpha\\three.tdb")
    product(fam + ("Alpha", "65539"), "C:\\Alpha\\wrapped.tdb")
    product(fam + ("Alpha", "x4"), "C:\\Alpha\\named.tdb")
    hive.binary(fam + ("Broken",), "ID", [6, 0])
    hive.sz(fam + ("Broken",), "MDR", "C:\\Broken\\mdr")
    product(fam + ("Broken", "1"), "C:\\Broken\\one.tdb")
    hive.binary(fam + ("TrafficOnly",), "ID", [7, 0])
    hive.sz(fam + ("TrafficOnly",), "TRF", "C:\\Traffic\\trf")
    hive.sz(fam + ("NoId",), "IDX", "C:\\NoId\\idx")
    hive.dword(fam + ("WrongIdType",), "ID", 8)
    hive.binary(fam + ("BadProduct",), "ID", [9, 0])
    product(fam + ("BadProduct", "1"), "C:\\Bad\\one.tdb")
    product(fam + ("BadProduct", "2"), None)

    famnt = root + ("FamiliesNT",)
    hive.binary(famnt + ("AlphaNT",), "ID", [5, 0])
    product(famnt + ("AlphaNT", "7"), "C:\\AlphaNT\\seven.tdb")
    hive.binary(famnt + ("Beta",), "ID", [10, 0])
    product(famnt + ("Beta", "1"), "C:\\Beta\\one.tdb")

    # A catalogue of real product files: the directory's own tests.
    def files(name, entries):
        base = ("Scenarios", name, "Software", "Vorlix", "Chartbay", "Products")
        for key, file in entries:
            product(base + (key,), os.path.join(products, file))

    files("Directory", [("2883585", "full.tdb"), ("196609", "signed_ok.tdb"), ("65537", "terrova_east.tdb"),
                        ("7", "terrova_east.tdb"), ("196610", "unsigned_350.tdb"),
                        ("65540", "version_500.tdb"), ("99", "missing.tdb"), ("98", "")])
    return hive.text()


# ------------------------------------------------------------------ Maps folders

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def symlink(target, path):
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)


def maps_folders(out):
    a = os.path.join(out, "maps", "A")
    b = os.path.join(out, "maps", "B")
    write(os.path.join(a, "First.vmap", "info.xml"), info_xml(
        "First Family",
        [sub(1, "sub1", tdb="p1.tdb", base="base", Notice="docs\\n.txt", StartupLogo=["s1.bmp", "s2.bmp"],
             AboutLogo=["a1.bmp"], MapLogosPath="logos\\"),
         sub(2, "", tdb="p2.tdb", base="base\\")],
        family_id=300, data_format="NT", idx="data\\family.idx", mdr="mdr", trf="family.trf", typ="family.typ"))
    write(os.path.join(a, "Second.vmap", "info.xml"), info_xml("Second Family", [sub(3, "s")], family_id=300))
    write(os.path.join(a, "NoFamily.vmap", "info.xml"), info_xml("Loose", [sub(1, "one"), sub(2, "two")]))
    write(os.path.join(a, "Other.vmap", "info.xml"),
          info_xml("Other", [sub(3, "three"), sub(1, "one"), sub(4, "four")]))
    write(os.path.join(a, "Slash.vmap", "info.xml"),
          info_xml("Slash", [sub(1, "dir\\", base="")], family_id=304, idx="i.idx", mdr="mdr/"))
    write(os.path.join(a, "Unsafe.vmap", "info.xml"), info_xml("Unsafe", [sub(1, "d", tdb="..\\..\\x.tdb")],
                                                               family_id=310))
    write(os.path.join(a, "Absolute.vmap", "info.xml"), info_xml("Absolute", [sub(1, "/tmp")], family_id=311))
    write(os.path.join(a, "Dotted.vmap", "info.xml"), info_xml("Dotted", [sub(1, "d", StartupLogo=["a/../../b"])],
                                                               family_id=312))
    write(os.path.join(a, "BigId.vmap", "info.xml"), info_xml("Big", [sub(1, "d")], family_id=70000))
    write(os.path.join(a, "BigSub.vmap", "info.xml"), info_xml("BigSub", [sub(1, "d"), sub(65536, "e")],
                                                               family_id=313))
    write(os.path.join(a, "Invalid.vmap", "info.xml"), invalid_infos()["no_data_format.xml"])
    write(os.path.join(a, "MdrNoIdx.vmap", "info.xml"), info_xml("MdrNoIdx", [sub(1, "d")], family_id=314,
                                                                 mdr="mdr"))
    os.makedirs(os.path.join(a, "Missing.vmap"), exist_ok=True)
    write(os.path.join(a, "file.vmap"), "a file, not a folder")
    write(os.path.join(a, "Plain.lnk"), "a regular file named like a shortcut")
    outside = os.path.join(out, "maps", "outside")
    write(os.path.join(outside, "Linked", "info.xml"), info_xml("Linked", [sub(1, "l")], family_id=302))
    write(os.path.join(outside, "target.txt"), "a file")
    os.makedirs(os.path.join(outside, "Fifo"), exist_ok=True)
    fifo = os.path.join(outside, "Fifo", "info.xml")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    symlink(os.path.join("..", "outside", "Linked"), os.path.join(a, "Elsewhere.lnk"))
    symlink(os.path.join("..", "outside", "Fifo"), os.path.join(a, "Pipe.lnk"))
    symlink(os.path.join("..", "outside", "target.txt"), os.path.join(a, "ToFile.lnk"))
    symlink(os.path.join("..", "outside", "nowhere"), os.path.join(a, "Dangling.lnk"))

    write(os.path.join(b, "Late.vmap", "info.xml"), info_xml("Late", [sub(9, "late")], family_id=300))
    write(os.path.join(b, "Fresh.vmap", "info.xml"), info_xml("Fresh", [sub(1, "f")], family_id=303))

    # A product folder with real product files: folder products in the directory.
    c = os.path.join(out, "maps", "C")
    write(os.path.join(c, "Real.vmap", "info.xml"),
          info_xml("Real", [sub(1, "maps", tdb="real.tdb"), sub(2, "maps", tdb="damaged.tdb")], family_id=3))
    write(os.path.join(c, "Real.vmap", "maps", "real.tdb"), p_record(0x30001, 300, "Real One", g2(1, "Real")))
    write(os.path.join(c, "Real.vmap", "maps", "damaged.tdb"), b"P\x01")


def build(out):
    for name, (data, year) in product_files().items():
        path = os.path.join(out, "products", name)
        write(path, data)
        if year is not None:
            set_year(path, year)
    write(os.path.join(out, "registry", "HKEY_LOCAL_MACHINE.txt"), registry(out))
    maps_folders(out)
    for name, text in valid_infos().items():
        write(os.path.join(out, "info", "valid", name), text)
    for name, text in invalid_infos().items():
        write(os.path.join(out, "info", "invalid", name), text)


def seeds(product_dir, info_dir):
    files = product_files()
    for name in ("full.tdb", "terrova_east.tdb", "regions_tree.tdb", "d_flags.tdb", "c_lines.tdb",
                 "signed_ok.tdb", "groups_to_5.tdb", "codepage_1251.tdb"):
        write(os.path.join(product_dir, name), files[name][0])
    write(os.path.join(info_dir, "everything.xml"), valid_infos()["everything.xml"])
    write(os.path.join(info_dir, "minimal.xml"), valid_infos()["minimal.xml"])
    write(os.path.join(info_dir, "loose.xml"), info_xml("Loose", [sub(1, "one"), sub(2, "two")]))


def catalogue(out, folders, products):
    """Product folders of one family each, with their products' files signed."""
    per_folder = products // folders
    for f in range(folders):
        family = 1000 + f
        subs = []
        for p in range(per_folder):
            number = p + 1
            pid = (family << 16) | number
            regions = [leaf(r, 0, "Region %d" % r, [("M%07d.TRE" % r, 4000 + r), ("M%07d.RGN" % r, 90000)],
                            pair=(1, 2), value=r) for r in range(1, 41)]
            data = signed([p_record(pid, 400, "Product %d" % pid, g2(300, "Family %d" % family), g3(), g4(1),
                                    g5(0, 1, 0, 100, 200, 50, 60), u32(1252)),
                           rec("D", u32(0x204) + txt("© Vorlix Corporation"))] + regions)
            write(os.path.join(out, "Family%03d.vmap" % f, "maps", "p%02d.tdb" % number), data)
            subs.append(sub(number, "maps", tdb="p%02d.tdb" % number))
        write(os.path.join(out, "Family%03d.vmap" % f, "info.xml"),
              info_xml("Family %d" % family, subs, family_id=family, idx="f.idx", mdr="mdr"))


def main(argv):
    if len(argv) == 3 and argv[1] == "build":
        build(argv[2])
    elif len(argv) == 4 and argv[1] == "seeds":
        seeds(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "catalogue":
        catalogue(argv[2], int(argv[3]), int(argv[4]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
