#!/usr/bin/env bash
# Times disk image building beside the standard tools doing the same job:
#   A  one file of 300 MiB (a 32 KiB-block image, E2 6)
#   B  2,000 files of 1 to 20 KB
# each into a new image on tmpfs, with diskimage_build (quick and plain
# write paths), with cp of the same files into a folder, and with
# "mkfs.fat -C" followed by "mcopy" into a folder of the new FAT image.
# The quick and the plain image must be the same bytes but for the creation
# time and the checksum byte that balances it. Medians of the runs in
# milliseconds (the plain path runs once), with the ratios.
#
# usage: run.sh [--build PATH] [--reps N] [--small]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../build/benchmarks/diskimage/diskimage_build"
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

tool() {
  for d in /usr/sbin /sbin /usr/bin /bin; do
    [ -x "$d/$1" ] && { echo "$d/$1"; return; }
  done
  command -v "$1"
}
mkfs=$(tool mkfs.fat)
mcopy=$(tool mcopy)
mmd=$(tool mmd)
[ -x "$build" ] || { echo "diskimage_build not found: $build" >&2; exit 2; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/diskimage_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$small" = 1 ]; then
  big_mib=3; many=50
else
  big_mib=300; many=2000
fi

mkdir -p "$work/a" "$work/b"
head -c $(( big_mib << 20 )) /dev/urandom > "$work/a/big.rgn"
for i in $(seq 1 "$many"); do
  head -c $(( 1000 + (i * 2654435761) % 19001 )) /dev/urandom > "$work/b/f$i.dat"
done

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms_since() { echo $(( ($(now_ns) - $1) / 1000000 )); }

time_build() {  # case [--plain]
  local out="$work/$1.${2:-quick}.img" t0
  rm -f "$out"
  t0=$(now_ns)
  "$build" ${2:+--plain} "$out" "$work/$1"/* >/dev/null
  ms_since "$t0"
}

time_cp() {  # case
  local t0
  rm -rf "$work/$1.copy"
  t0=$(now_ns)
  mkdir "$work/$1.copy"
  cp "$work/$1"/* "$work/$1.copy/"
  ms_since "$t0"
}

time_fat() {  # case size-in-KiB
  local t0
  rm -f "$work/$1.fat"
  t0=$(now_ns)
  "$mkfs" -C "$work/$1.fat" "$2" >/dev/null
  # Into a folder: the root folder of FAT16 holds 512 entries only.
  MTOOLS_SKIP_CHECK=1 "$mmd" -i "$work/$1.fat" ::/files
  MTOOLS_SKIP_CHECK=1 "$mcopy" -i "$work/$1.fat" "$work/$1"/* ::/files/
  ms_since "$t0"
}

# The images may differ only in the time fields (bytes 10, 11, 57 to 63) and
# the checksum byte 15; cmp -l counts from 1.
same_image() {
  local diffs
  diffs=$(cmp -l "$1" "$2" | awk '$1 != 11 && $1 != 12 && $1 != 16 && ($1 < 58 || $1 > 64)' | wc -l)
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] && [ "$diffs" = 0 ]
}

report() {  # label case fat-KiB
  local quick plain copy fat
  quick=$(for _ in $(seq 1 "$reps"); do time_build "$2"; done | median)
  # The plain path is the reference for the bytes and far slower: one run.
  plain=$(time_build "$2" plain)
  same_image "$work/$2.quick.img" "$work/$2.plain.img" ||
    { echo "$1: the quick and the plain image differ" >&2; exit 1; }
  copy=$(for _ in $(seq 1 "$reps"); do time_cp "$2"; done | median)
  fat=$(for _ in $(seq 1 "$reps"); do time_fat "$2" "$3"; done | median)
  awk -v l="$1" -v q="$quick" -v p="$plain" -v c="$copy" -v f="$fat" 'BEGIN {
    printf "%s\n  image (quick) %6d ms   image (plain) %6d ms   cp %6d ms   mkfs.fat+mcopy %6d ms\n", l, q, p, c, f
    printf "  ratios: quick/cp %.2f   quick/(mkfs.fat+mcopy) %.2f   plain/quick %.2f\n",
      (c > 0 ? q / c : 0), (f > 0 ? q / f : 0), (q > 0 ? p / q : 0) }'
}

echo "diskimage_build: $build ($reps runs each, median; files on $base)"
"$build" "$work/a.check.img" "$work/a"/*
report "A: one file of $big_mib MiB" a $(( (big_mib + big_mib / 10 + 2) * 1024 ))
report "B: $many files of 1 to 20 KB" b $(( (many * 24 / 1024 + 4) * 1024 ))
