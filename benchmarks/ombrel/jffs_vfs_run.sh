#!/usr/bin/env bash
# 10 MiB through the file operations onto the flash file system beside dd
# writing the same bytes into a file:
#   jffs     FIL_vfs_write in 64 KiB calls onto /mnt/sys_nand0 (a large
#            file on the simulated 16 MB NAND chip), then FIL_vfs_sync_all
#            (ombrel_jffs_vfs_bench)
#   dd       the same 10 MiB in 64 KiB blocks, plain and with oflag=dsync
# All figures are medians of the runs; dd's figures are its own report of
# the transfer. The ratios are JFFS / dd.
#
# usage: jffs_vfs_run.sh [--bench PATH] [--reps N] [--min-time SECONDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench="$here/../../build/benchmarks/ombrel/ombrel_jffs_vfs_bench"
reps=5
min_time=1
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    *) echo "usage: $0 [--bench PATH] [--reps N] [--min-time SECONDS]" >&2; exit 2 ;;
  esac
done
[ -x "$bench" ] || { echo "benchmark not found: $bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/jffs_vfs_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$bench" --benchmark_format=json --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true >"$work/bench.json" 2>/dev/null
jffs_ms=$(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["benchmarks"]:
    if r.get("run_name", r["name"]).startswith("BM_JffsVfsWrite") and r.get("aggregate_name") == "median":
        print(r["real_time"])
        break
else:
    print(0.0)
' "$work/bench.json")

# The benchmark's bytes: a 64 KiB pattern, 160 times.
python3 -c '
import sys
chunk = bytes((i * 7 + i // 509) & 0xFF for i in range(65536))
sys.stdout.buffer.write(chunk * 160)
' >"$work/pattern"
cat "$work/pattern" >/dev/null  # in the page cache, as the benchmark's buffer is in memory

dd_ms() {  # dd arguments...
  LC_ALL=C dd "$@" 2>&1 >/dev/null | awk '/copied/ { for (i = 1; i <= NF; i++) if ($(i + 1) == "s,") printf "%.3f\n", $i * 1e3 }'
}
median_ms() { for _ in $(seq 1 "$reps"); do rm -f "$work/dd.bin"; dd_ms "$@"; done | median; }

plain_ms=$(median_ms if="$work/pattern" of="$work/dd.bin" bs=64k)
dsync_ms=$(median_ms if="$work/pattern" of="$work/dd.bin" bs=64k oflag=dsync)

awk -v j="$jffs_ms" -v p="$plain_ms" -v s="$dsync_ms" 'BEGIN {
  printf "10 MiB, FIL_vfs_write + sync onto JFFS  %9.3f ms   dd bs=64k               %9.3f ms   ratio %7.2f\n", j, p, j / p
  printf "                                                      dd bs=64k oflag=dsync   %9.3f ms   ratio %7.2f\n", s, j / s
}'
