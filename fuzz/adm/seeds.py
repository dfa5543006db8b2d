#!/usr/bin/env python3
"""Writes the seeds of the adm_container fuzz target into fuzz/corpus/
(standard library only, independent of the frame): a selector byte (odd: the
target makes the checksum right), then an ADM file laid out as the format
stores it, with the fields the test families read."""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "adm_container")

WAYPOINT_TABLE = [(0, 1), (1, 4), (2, 4), (20, 0), (21, 0), (22, 2), (23, 1), (24, 4), (25, 4), (26, 4)]
POINT_TABLE = [(0, 1), (1, 4), (2, 4), (20, 0), (21, 0), (22, 2), (23, 1), (24, 4), (40, 0), (41, 0), (42, 0),
               (43, 2), (44, 1), (60, 4), (61, 4), (62, 8), (63, 1), (25, 4), (26, 4)]


def widen(table, points):
    widths = {20: max(len(p[0]) for p in points), 21: max(len(p[1]) for p in points), 40: max(len(p[0]) for p in points)}
    return [(i, widths.get(i, n) if n == 0 else n) for i, n in table]


def field(i, n, point):
    name, comment, lat, lon = point
    if i in (20, 40):
        return name.encode()[:n].ljust(n, b"\0")
    if i == 21:
        return comment.encode()[:n].ljust(n, b"\0")
    if i in (41, 42):
        return b"\0" * n
    return {1: struct.pack("<i", lat), 2: struct.pack("<i", lon), 22: struct.pack("<H", 18), 23: b"\3",
            24: struct.pack("<f", 1e25), 25: struct.pack("<f", 1e25), 26: b"\xff" * 4, 60: b"\0" * 4,
            61: b"\xff" * 4, 62: b"\xff" * 8, 43: b"\0\0"}.get(i, b"\0" * n)


def record(table, point):
    return b"".join(field(i, n, point) for i, n in table)


def descriptors(table):
    return b"".join(struct.pack("<HH", i, n) for i, n in table)


def finish(content_type, body):
    header = struct.pack("<HIBII", 0, 15 + len(body), content_type, 15, 100)
    data = header + body
    return data + struct.pack("<HII", 1, 10, sum(data) % 2**32)


def waypoint_file(points, table=WAYPOINT_TABLE):
    table = widen(table, points)
    length = sum(n for _, n in table)
    body = struct.pack("<HIIIII", 2, 22 + 4 * len(table) + len(points) * length, 37, len(table),
                       37 + 4 * len(table), len(points))
    body += descriptors(table) + b"".join(record(table, p) for p in points)
    return finish(0, body)


def route_file(routes):
    names = [r[0] for r in routes]
    points = [p for r in routes for p in r[1]]
    headers = [(200, max(len(n) for n in names)), (201, 4), (202, 4)]
    table = widen(POINT_TABLE, points)
    first = 45 + 12 + 4 * len(table)
    body_records = b""
    offset = first
    header_length = sum(n for _, n in headers)
    for name, pts in routes:
        body_records += name.encode().ljust(headers[0][1], b"\0") + struct.pack("<II", len(pts), offset + header_length)
        body_records += b"".join(record(table, p) for p in pts)
        offset = first + len(body_records)
    size = 30 + 12 + 4 * len(table) + len(body_records)
    body = struct.pack("<HIIIIIII", 2, size, 45, 3, 57, len(table), first, len(routes))
    body += descriptors(headers) + descriptors(table) + body_records
    return finish(2, body)


def write(name, selector, data):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, name), "wb") as f:
        f.write(bytes([selector]) + data)


points = [("Harbour", "Pier", 100, -200), ("Gate", "", 300, 400), ("Beacon", "lit", -5000, 7000)]
write("waypoints", 1, waypoint_file(points))
write("waypoints_kept_checksum", 0, waypoint_file(points))
write("waypoints_extra_field", 1, waypoint_file(points, WAYPOINT_TABLE[:3] + [(99, 6)] + WAYPOINT_TABLE[3:]))
write("empty_list", 1, finish(0, struct.pack("<HIIIII", 2, 62, 37, 10, 77, 0) + descriptors(WAYPOINT_TABLE)))
write("routes", 1, route_file([("Trip", [("A", "", 1, 1), ("Bee", "", 2, 2)]), ("Back", [("Bee", "", 2, 2)])]))
