#!/usr/bin/env python3
"""Writes the seeds of the adm_records fuzz target into fuzz/corpus/adm_records
(standard library only, independent of the readers): a selector byte (odd:
the target makes the checksum right), then an ADM file of waypoints,
proximity waypoints, routes or tracks laid out field by field as the format
stores them. The ADM tests read the same files as files of another writer."""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "adm_records")

NO_VALUE = struct.pack("<f", 1e25)
WAYPOINT_IDS = [0, 1, 2, 20, 21, 22, 23, 24, 25, 26]
PROXIMITY_IDS = [0, 1, 2, 20, 21, 22, 23, 24, 40, 41, 42, 43, 44, 60, 61, 62, 63, 100, 25, 26]
ROUTE_POINT_IDS = [i for i in PROXIMITY_IDS if i != 100]
STRINGS = {20, 21, 40, 41, 42, 200, 300}
FIXED = {0: 1, 1: 4, 2: 4, 22: 2, 23: 1, 24: 4, 25: 4, 26: 4, 43: 2, 44: 1, 45: 16, 60: 4, 61: 4, 62: 8, 63: 1,
         100: 4, 201: 4, 202: 4, 301: 2, 302: 1, 303: 1, 304: 4, 500: 4, 501: 4, 502: 4, 503: 4, 504: 1, 505: 4}
# What a waypoint record holds when a test does not say otherwise.
WAYPOINT = {0: 0, 1: 0, 2: 0, 20: "", 21: "", 22: 18, 23: 3, 24: None, 25: None, 26: 0xFFFFFFFF, 40: "", 41: "",
            42: "", 43: 0, 44: 0, 45: (0, 0xFFFFFFFF, b"\xff" * 8), 60: 0, 61: 0xFFFFFFFF, 62: b"\xff" * 8, 63: 0,
            100: None}


def encode(i, n, value):
    if i in STRINGS:
        return value.encode("utf-8")[:n].ljust(n, b"\0")
    if i in (24, 25, 100, 503, 505):
        return NO_VALUE if value is None else struct.pack("<f", value)
    if i in (1, 2, 500, 501):
        return struct.pack("<i", value)
    if i == 45:
        return struct.pack("<II", value[0], value[1]) + value[2]
    if i == 62:
        return value
    if isinstance(value, bytes):  # an unknown field's bytes
        return value[:n].ljust(n, b"\0")
    return value.to_bytes(n, "little")


def table_of(ids, records, lengths=None):
    """id:length pairs, string fields as wide as their longest text."""
    lengths = lengths or {}
    table = []
    for i in ids:
        if i in lengths:
            table.append((i, lengths[i]))
        elif i in STRINGS:
            table.append((i, max([len(r.get(i, "").encode("utf-8")) for r in records] + [0])))
        else:
            table.append((i, FIXED[i]))
    return table


def record(table, values, defaults):
    return b"".join(encode(i, n, values.get(i, defaults.get(i, 0))) for i, n in table)


def descriptors(table):
    return b"".join(struct.pack("<HH", i, n) for i, n in table)


def finish(content_type, body, version=100):
    header = struct.pack("<HIBII", 0, 15 + len(body), content_type, 15, version)
    data = header + body
    return data + struct.pack("<HII", 1, 10, sum(data) % 2**32)


def waypoint_file(content_type, points, ids, lengths=None):
    table = table_of(ids, points, lengths)
    length = sum(n for _, n in table)
    first = 15 + 22 + 4 * len(table)
    body = struct.pack("<HIIIII", 2, 22 + 4 * len(table) + len(points) * length, 37, len(table), first, len(points))
    return finish(content_type, body + descriptors(table) + b"".join(record(table, p, WAYPOINT) for p in points))


def two_table_file(content_type, header_ids, point_ids, items, header_defaults, point_defaults, count_id, offset_id,
                   header_lengths=None):
    """items: (header values, point values list); the count and offset fields
    are filled in unless the header values give them."""
    headers = table_of(header_ids, [h for h, _ in items], header_lengths)
    points = table_of(point_ids, [p for _, ps in items for p in ps])
    first = 15 + 30 + 4 * (len(headers) + len(points))
    header_length = sum(n for _, n in headers)
    records = b""
    for values, pts in items:
        start = first + len(records)
        values = dict(values)
        values.setdefault(count_id, len(pts))
        values.setdefault(offset_id, start + header_length)
        records += record(headers, values, header_defaults)
        records += b"".join(record(points, p, point_defaults) for p in pts)
    body = struct.pack("<HIIIIIII", 2, 30 + 4 * (len(headers) + len(points)) + len(records), 45, len(headers),
                       45 + 4 * len(headers), len(points), first, len(items))
    return finish(content_type, body + descriptors(headers) + descriptors(points) + records)


def write(name, data, selector=1):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, name), "wb") as f:
        f.write(bytes([selector]) + data)


DEG = 2**31 / 180.0


def at(lat, lon, fields=None):
    values = {1: round(lat * DEG), 2: round(lon * DEG)}
    values.update(fields or {})
    return values


# Waypoints: display bytes 7, 5 and 2; a depth of 12.5; times 0, 0x7FFFFFFF
# and one of 2020; an unknown symbol code; a name in another letter case.
write("waypoints", waypoint_file(0, [
    at(47.5, 8.25, {20: "Harbour", 21: "Pier  ", 23: 7, 24: 12.5, 26: 0}),
    at(-33.9, 151.2, {20: "Gate", 23: 5, 25: 21.5, 26: 0x7FFFFFFF, 22: 60000}),
    at(0.0, -0.5, {20: "Beacon", 23: 2, 26: 946771200, 22: 8}),
    at(1.0, 1.0, {20: "HARBOUR", 21: "dropped"}),
], WAYPOINT_IDS))
# Proximity waypoints: a map point (class code 1) named by field 40, an
# intersection (class code 3) whose subclass comes from field 45 (field 0 is
# 0), an airport (class code 6) whose subclass comes from 60 to 62 (field 0
# is 2), a user waypoint with fields 40 to 62 that are not looked at, and an
# unknown class code.
write("proximity", waypoint_file(1, [
    at(10.0, 20.0, {0: 2, 20: "not the name", 40: "Mill", 41: "1 Main St", 42: "Oak Ave", 43: 7, 44: 3,
                            60: 11, 61: 12, 62: bytes(range(8)), 63: 1, 100: 150.0}),
    at(11.0, 21.0, {0: 0, 20: "", 40: "Crossing", 45: (21, 22, bytes(range(10, 18))), 60: 31, 61: 32,
                            62: bytes(range(20, 28)), 63: 3, 100: 75.0}),
    at(12.0, 22.0, {0: 2, 20: "Field", 45: (41, 42, bytes(range(40, 48))), 60: 51, 61: 52,
                            62: bytes(range(50, 58)), 63: 6, 100: 2000.0}),
    at(13.0, 23.0, {0: 2, 20: "Home", 40: "Elsewhere", 41: "unused", 43: 9, 60: 5, 63: 0, 100: 50.0}),
    at(14.0, 24.0, {20: "Odd", 63: 99, 100: 10.0}),
], PROXIMITY_IDS[:13] + [45] + PROXIMITY_IDS[13:]))
# A field of an unknown id, six bytes wide, between known ones.
write("waypoints_unknown_field", waypoint_file(0, [at(5.0, 5.0, {20: "Far", 99: b"abcdef"})],
                                               WAYPOINT_IDS[:3] + [99] + WAYPOINT_IDS[3:], {99: 6}))
# Damage a reader must refuse: a latitude beyond a quarter circle, field 1
# two bytes wide, a version of 200.
write("waypoints_bad_latitude", waypoint_file(0, [
    at(1.0, 1.0, {20: "Kept"}), {1: 2**30 + 1, 2: 0, 20: "Pole"}], WAYPOINT_IDS))
write("waypoints_short_latitude", waypoint_file(0, [{1: 5, 20: "Short"}], WAYPOINT_IDS, {1: 2}))

# Routes: "Trip" over three user waypoints, a route that announces no point,
# a route whose every point has an impossible latitude, and a route whose
# middle point is dropped.
A = at(10.0, 20.0, {20: "Alpha"})
B = at(40.0, 60.0, {20: "Bravo", 21: "second"})
C = at(51.5, -0.1, {20: "Charlie"})
BAD = {1: -(2**30) - 1, 2: 0, 20: "Nowhere"}
ROUTE_HEADER = {200: "", 201: 0, 202: 0}
write("routes", two_table_file(2, [200, 201, 202], ROUTE_POINT_IDS, [
    ({200: "Trip"}, [A, B, C]),
    ({200: "Empty"}, []),
    ({200: "Lost"}, [BAD, BAD]),
    ({200: "Hop  "}, [C, BAD, A]),
], ROUTE_HEADER, WAYPOINT, 201, 202))

# Tracks: 250 points with a new segment at the 101st, a track without a
# name, colour codes 255 and 200, a header without fields 302 and 303.
def track_points(count, lat0, split=None):
    pts = []
    for k in range(count):
        p = {500: round((lat0 + k * 0.001) * DEG), 501: round((8.0 + k * 0.001) * DEG), 502: 946771200 + k,
             503: 3.5 if k == 0 else None, 504: 1 if k == 0 or k == split else 0, 505: 18.25 if k == 1 else None}
        pts.append(p)
    return pts


TRACK_HEADER = {300: "", 301: 0, 302: 1, 303: 0, 304: 0}
TRACK_POINT = {500: 0, 501: 0, 502: 0, 503: None, 504: 0, 505: None}
write("tracks", two_table_file(3, [300, 301, 302, 303, 304], [500, 501, 502, 503, 504, 505], [
    ({300: "Walk", 302: 0, 303: 4}, track_points(250, 47.0, split=100)),
    ({300: "", 303: 255}, track_points(3, 46.0)),
    ({300: "Odd colour", 303: 200}, track_points(2, 45.0)),
    ({300: "Nothing"}, []),
], TRACK_HEADER, TRACK_POINT, 301, 304))
write("tracks_plain_header", two_table_file(3, [300, 301, 304], [500, 501, 502, 503, 504, 505], [
    ({300: "Plain"}, track_points(2, 44.0)),
], TRACK_HEADER, TRACK_POINT, 301, 304))
