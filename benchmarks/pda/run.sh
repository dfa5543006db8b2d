#!/usr/bin/env bash
# Times a map image written into the simulated Pocket PC in 5120-byte calls
# through the Pocket PC layer beside cp of the same image into the handheld's
# folder, both on tmpfs when there is one: medians of the runs in
# milliseconds and their ratio. The write is timed inside its program (its
# start-up left out), cp from process start to exit; the two alternate, so a
# change in the machine's load falls on both. The written file is compared
# with the image once.
#
# usage: run.sh [--build PATH] [--reps N] [--small]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../build/benchmarks/pda/pda_mapwrite"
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
[ -x "$build" ] || { echo "pda_mapwrite not found: $build" >&2; exit 2; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/pda_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$small" = 1 ]; then mib=1; else mib=64; fi
head -c $(( mib << 20 )) /dev/urandom > "$work/image"
mkdir -p "$work/pda/pocketpc/maps"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms_since() { echo $(( ($(now_ns) - $1) / 1000000 )); }

time_write() { rm -f "$work/pda/pocketpc/maps/Main"; "$build" "$work/image" "$work/pda"; }
time_cp() {
  local t0
  rm -f "$work/pda/pocketpc/maps/copy"
  t0=$(now_ns)
  cp "$work/image" "$work/pda/pocketpc/maps/copy"
  ms_since "$t0"
}

: > "$work/write.ms"; : > "$work/cp.ms"
for _ in $(seq 1 "$reps"); do
  time_write >> "$work/write.ms"
  time_cp >> "$work/cp.ms"
done
cmp "$work/image" "$work/pda/pocketpc/maps/Main"
write=$(median < "$work/write.ms")
copy=$(median < "$work/cp.ms")
awk -v m="$mib" -v w="$write" -v c="$copy" -v r="$reps" -v b="$base" 'BEGIN {
  printf "image of %d MiB on %s (%d runs each, median)\n", m, b, r
  printf "  5120-byte writes %6d ms   cp %6d ms   ratio %.2f\n", w, c, (c > 0 ? w / c : 0) }'
