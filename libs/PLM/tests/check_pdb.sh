#!/usr/bin/env bash
# Checks a Palm database that wraps an image, from the public description of
# the PDB layout (big-endian; 32-byte name, attributes, version, three dates
# in seconds since 1904, modification number, two info offsets, type, creator,
# seed; the record list: next list id, count, 8-byte entries of offset,
# attributes and a 3-byte id). Record 0 is the image size, 0x0F and 0; the
# image follows unchanged.
#
# usage: check_pdb.sh DATABASE IMAGE NAME   (exit 0 when every check holds)
set -euo pipefail
pdb=$1 image=$2 name=$3
fail() { echo "check_pdb: $*" >&2; exit 1; }

# Unsigned big-endian number of LEN bytes at OFFSET.
num() { local hex; hex=$(xxd -p -s "$1" -l "$2" "$pdb" | tr -d '\n'); echo $(( 16#${hex:-0} )); }

size=$(stat -c %s "$image")
n=$(( size / 32768 + 1 + (size % 32768 != 0 ? 1 : 0) ))

# The name: its bytes, then zeros to byte 32.
got_name=$(head -c 32 "$pdb" | tr -d '\0')
[ "$got_name" = "$name" ] || fail "name '$got_name', expected '$name'"
[ "$(xxd -p -s 31 -l 1 "$pdb")" = "00" ] || fail "name not terminated"
[ "$(num 32 2)" = 0 ] || fail "attributes"
[ "$(num 34 2)" = 1 ] || fail "version"
created=$(num 36 4) modified=$(num 40 4)
[ "$created" = "$modified" ] || fail "creation and modification dates differ"
for f in 44 48 52 56 68 72; do [ "$(num $f 4)" = 0 ] || fail "field at $f is not 0"; done
[ "$(head -c 64 "$pdb" | tail -c 4)" = "data" ] || fail "type"
[ "$(head -c 68 "$pdb" | tail -c 4)" = "VRLX" ] || fail "creator"
# The date lies within a day of now, counted from 1904.
unix=$(( created - 2082844800 ))
now=$(date -u +%s)
(( unix <= now && now - unix < 86400 )) || fail "date $(date -u -d "@$unix")"
[ "$(num 76 2)" = "$n" ] || fail "record count $(num 76 2), expected $n"

# The record list, one 8-byte entry a line: offset, attributes, id.
offset=$(( 78 + 8 * n )) k=0
while read -r entry; do
  (( 16#${entry:0:8} == offset )) || fail "record $k offset $(( 16#${entry:0:8} )), expected $offset"
  [ "${entry:8:2}" = "40" ] || fail "record $k attributes"
  (( 16#${entry:10:6} == k )) || fail "record $k id"
  offset=$(( offset + (k == 0 ? 6 : 32768) )) k=$(( k + 1 ))
done < <(xxd -p -c 8 -s 78 -l $(( 8 * n )) "$pdb")
[ "$k" = "$n" ] || fail "record list holds $k entries, expected $n"
r0=$(( 78 + 8 * n ))
[ "$(num $r0 4)" = "$size" ] || fail "record 0 size"
[ "$(xxd -p -s $(( r0 + 4 )) -l 2 "$pdb")" = "0f00" ] || fail "record 0 marker"
[ "$(stat -c %s "$pdb")" = $(( 84 + 8 * n + size )) ] || fail "file size"
tail -c +$(( 84 + 8 * n + 1 )) "$pdb" | cmp -s - "$image" || fail "payload differs from the image"
echo "ok: $n records, $(stat -c %s "$pdb") bytes, created $(date -u -d "@$unix" +%FT%TZ)"
