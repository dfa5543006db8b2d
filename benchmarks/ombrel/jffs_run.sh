#!/usr/bin/env bash
# The flash file system beside dd doing the same amount of plain file work:
#   mount   the mount scan of a full 16 MB volume (ombrel_jffs_bench)
#           beside dd reading the NAND file's spare region, 512 KiB in
#           reads of 512 bytes (one block's spare areas per read)
#   write   one 512-byte data sector (ombrel_jffs_bench) beside one block
#           of "dd bs=512" into a file, without and with oflag=dsync; the
#           sector write is timed with the simulation's request to write
#           each program's pages out (its default) and without it
# All figures are medians of the runs; dd's figures are its own report of
# the transfer. The ratios are JFFS / dd.
#
# usage: jffs_run.sh [--bench PATH] [--reps N] [--min-time SECONDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench="$here/../../build/benchmarks/ombrel/ombrel_jffs_bench"
reps=7
min_time=0.5
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    *) echo "usage: $0 [--bench PATH] [--reps N] [--min-time SECONDS]" >&2; exit 2 ;;
  esac
done
[ -x "$bench" ] || { echo "benchmark not found: $bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/jffs_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The benchmark's own figures: ms per mount, us per sector.
"$bench" --benchmark_format=json --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true >"$work/bench.json" 2>/dev/null
figures=$(python3 -c '
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    for r in runs:
        if r.get("run_name", r["name"]).startswith(name) and r.get("aggregate_name") == "median":
            return r["real_time"]
    return 0.0
print(median("BM_JffsMountFullVolume"), median("BM_JffsSectorWrite/1/"), median("BM_JffsSectorWrite/0/"))
' "$work/bench.json")
read -r mount_ms write_us nowriteout_us <<<"$figures"

# A file of the NAND file's size: 16 MiB of data, 512 KiB of spare areas
# and the trailer; its spare region is read once into the cache first, as
# the mounted chip's file is.
nand="$work/nand.bin"
head -c 17301832 /dev/zero >"$nand"
dd if="$nand" of=/dev/null bs=512 skip=32768 count=1024 status=none

# dd's own time for its transfer (from its closing report), in us: the
# process start of dd is not part of the work compared.
dd_us() {  # dd arguments...
  LC_ALL=C dd "$@" 2>&1 >/dev/null | awk '/copied/ { for (i = 1; i <= NF; i++) if ($(i + 1) == "s,") printf "%.3f\n", $i * 1e6 }'
}
median_us() { for _ in $(seq 1 "$reps"); do dd_us "$@"; done | median; }

blocks=2048
read_us=$(median_us if="$nand" of=/dev/null bs=512 skip=32768 count=1024)
plain_us=$(median_us if=/dev/zero of="$work/dd.bin" bs=512 count=$blocks)
dsync_us=$(median_us if=/dev/zero of="$work/dd.bin" bs=512 count=$blocks oflag=dsync)

awk -v m="$mount_ms" -v w="$write_us" -v n="$nowriteout_us" -v r="$read_us" \
    -v p="$plain_us" -v s="$dsync_us" -v b="$blocks" 'BEGIN {
  rd = r / 1000; pl = p / b; ds = s / b
  printf "mount scan, full 16 MB volume       %9.3f ms   dd of the spare region, bs=512  %9.3f ms   ratio %7.2f\n", m, rd, m / rd
  printf "sector write                        %9.3f us   dd bs=512                       %9.3f us   ratio %7.2f\n", w, pl, w / pl
  printf "                                                   dd bs=512 oflag=dsync           %9.3f us   ratio %7.4f\n", ds, w / ds
  printf "sector write, no write-out request  %9.3f us   dd bs=512                       %9.3f us   ratio %7.2f\n", n, pl, n / pl
}'
