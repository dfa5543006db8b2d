#!/usr/bin/env bash
# Times the conversion of a map set image into a Palm database ("VMAPSUPP.PDB")
# beside cp of the same image, both on tmpfs when there is one: medians of the
# runs in milliseconds and their ratio (the aim is at most 1.3). The
# conversion is timed inside its program (its start-up left out), cp from
# process start to exit; the two alternate, so a change in the machine's load
# falls on both. The database is checked once by the layout script of the PLM
# tests.
#
# usage: run.sh [--build PATH] [--reps N] [--small]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../build/benchmarks/palm/palm_imgtopdb"
reps=5
small=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --small) small=1; shift ;;
    *) echo "usage: $0 [--build PATH] [--reps N] [--small]" >&2; exit 2 ;;
  esac
done
[ -x "$build" ] || { echo "palm_imgtopdb not found: $build" >&2; exit 2; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/palm_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$small" = 1 ]; then mib=4; else mib=256; fi
head -c $(( mib << 20 )) /dev/urandom > "$work/image"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms_since() { echo $(( ($(now_ns) - $1) / 1000000 )); }

time_pdb() { rm -f "$work/VMAPSUPP.PDB"; "$build" "$work/image" "$work/VMAPSUPP.PDB"; }
time_cp() { local t0; rm -f "$work/copy"; t0=$(now_ns); cp "$work/image" "$work/copy"; ms_since "$t0"; }

: > "$work/pdb.ms"; : > "$work/cp.ms"
for _ in $(seq 1 "$reps"); do
  time_pdb >> "$work/pdb.ms"
  time_cp >> "$work/cp.ms"
done
bash "$here/../../libs/PLM/tests/check_pdb.sh" "$work/VMAPSUPP.PDB" "$work/image" VMAPSUPP >/dev/null
pdb=$(median < "$work/pdb.ms")
copy=$(median < "$work/cp.ms")
awk -v m="$mib" -v p="$pdb" -v c="$copy" -v r="$reps" -v b="$base" 'BEGIN {
  printf "image of %d MiB on %s (%d runs each, median)\n", m, b, r
  printf "  ImgToPdb %6d ms   cp %6d ms   ratio %.2f\n", p, c, (c > 0 ? p / c : 0) }'
