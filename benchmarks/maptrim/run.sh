#!/usr/bin/env bash
# The index trimmer beside the floor of its job, one process per size so that
# each size's peak resident memory is its own:
#   estimate  the size estimate of half the maps
#   trim      the trim of half the maps into a new file
#   floor     the source read through the file hooks in 1024-byte pieces and
#             written into a new file
# Figures are medians of the repetitions; the ratio is trim / floor.
#
# usage: run.sh [--bench PATH] [--reps N] [--min-time SECONDS] [SIZE...]
#        (sizes in units of 4096 records per section; default 1 16 64)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench="$here/../../build/benchmarks/maptrim/maptrim_bench"
reps=5
min_time=0.5
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    --*) echo "usage: $0 [--bench PATH] [--reps N] [--min-time SECONDS] [SIZE...]" >&2; exit 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1 16 64)
[ -x "$bench" ] || { echo "benchmark not found: $bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/maptrim_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%6s %12s %12s %12s %12s %8s %12s %12s\n' size source_kB trimmed_kB estimate_ms trim_ms floor_ms ratio peak_kB
for size in "${sizes[@]}"; do
  "$bench" --benchmark_filter="/$size\$" --benchmark_format=json --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    >"$work/$size.json" 2>"$work/$size.err"
  peak=$(sed -n 's/^peak resident size: \([0-9]*\) kB$/\1/p' "$work/$size.err")
  python3 - "$work/$size.json" "$size" "$peak" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name, field="real_time"):
    for r in runs:
        if r.get("run_name", r["name"]).startswith(name) and r.get("aggregate_name") == "median":
            return r[field]
    return 0.0
estimate = median("BM_IndexEstimate")
trim = median("BM_IndexTrim")
floor = median("BM_ReadWriteFloor")
source = median("BM_IndexTrim", "source_bytes") / 1024
trimmed = median("BM_IndexTrim", "trimmed_bytes") / 1024
print("%6s %12.1f %12.1f %12.3f %12.2f %8.2f %12.1f %12s" % (
    sys.argv[2], source, trimmed, estimate, trim, floor, trim / floor if floor else 0.0, sys.argv[3]))
PY
done
