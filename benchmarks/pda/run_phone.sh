#!/usr/bin/env bash
# Times a map image sent to a simulated phone's memory card through the phone
# layer beside cp of the same image into the phone's card folder, both on
# tmpfs when there is one: medians of the runs in milliseconds and their
# ratio. The send is timed inside its program (its start-up left out), cp
# from process start to exit; the two alternate, so a change in the
# machine's load falls on both. The image on the card is compared once.
#
# With --wmd the image goes to a simulated Windows Mobile device's storage
# card through the Windows Mobile transfer (pda_wmdsend) instead.
#
# usage: run_phone.sh [--wmd] [--build PATH] [--reps N] [--small]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../build/benchmarks/pda/pda_phonesend"
reps=5
small=0
kind=phone
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --small) small=1; shift ;;
    --wmd) kind=wmd; shift ;;
    *) echo "usage: $0 [--wmd] [--build PATH] [--reps N] [--small]" >&2; exit 2 ;;
  esac
done
if [ "$kind" = wmd ] && [ "$build" = "$here/../../build/benchmarks/pda/pda_phonesend" ]; then
  build="$here/../../build/benchmarks/pda/pda_wmdsend"
fi
[ -x "$build" ] || { echo "sender not found: $build" >&2; exit 2; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/pda_phone_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$small" = 1 ]; then mib=1; else mib=256; fi
head -c $(( mib << 20 )) /dev/urandom > "$work/image"
if [ "$kind" = wmd ]; then
  card="$work/pda/pocketpc/files/Storage Card/Vorlix"
  label="Windows Mobile send"
else
  card="$work/pda/phones/P1/card/Vorlix"
  label="phone send"
fi
mkdir -p "$card"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms_since() { echo $(( ($(now_ns) - $1) / 1000000 )); }

time_send() { rm -f "$card/gmapsupp.img"; "$build" "$work/image" "$work/pda"; }
time_cp() {
  local t0
  rm -f "$card/copy.img"
  t0=$(now_ns)
  cp "$work/image" "$card/copy.img"
  ms_since "$t0"
}

: > "$work/send.ms"; : > "$work/cp.ms"
for _ in $(seq 1 "$reps"); do
  time_send >> "$work/send.ms"
  time_cp >> "$work/cp.ms"
done
cmp "$work/image" "$card/gmapsupp.img"
send=$(median < "$work/send.ms")
copy=$(median < "$work/cp.ms")
awk -v m="$mib" -v s="$send" -v c="$copy" -v r="$reps" -v b="$base" -v l="$label" 'BEGIN {
  printf "image of %d MiB on %s (%d runs each, median)\n", m, b, r
  printf "  %s %6d ms   cp %6d ms   ratio %.2f\n", l, s, c, (c > 0 ? s / c : 0) }'
