#!/usr/bin/env bash
# Seeds of dvx_cbx: map-management files written with printf from the record
# table (type, 16-bit length, body), never by the code under test.
set -euo pipefail
out=$(cd "$(dirname "$0")/../corpus" && pwd)/dvx_cbx
mkdir -p "$out"
L='L\x21\x00\x01\x00\x07\x00\x34\x12\x00\x00Prod\x00Alpha\x00D\x00\x05\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
N='L\x12\x00\x01\x00\x07\x00\x20\x00\x00\x00Prod\x00Gam\x00\x00'
P='P\x0a\x00\x01\x00\x07\x00\x00\x00\x01\x00\x00\x00'
V='V\x08\x00My Set\x00\x00'
F='F\x09\x00\x01\x00\x07\x00Prod\x00'
printf "$L$N$P$V$F" >"$out/set"
printf "$V" >"$out/volume_only"
printf "$L$L" >"$out/twice"
printf "$L" | head -c 20 >"$out/cut"
