#!/usr/bin/env bash
# The index trimmer beside the floor of its job, one process per size so that
# each size's peak resident memory is its own:
#   estimate  the size estimate of half the maps
#   trim      the trim of half the maps into a new file
#   floor     the source read through the file hooks in 1024-byte pieces and
#             written into a new file
# Figures are medians of the repetitions; the ratio is trim / floor.
# With --traffic, the traffic trimmer instead, for a tenth and for all of
# the maps:
#   estimate  the size estimate of a tenth of the maps
#   trim      the trim into a new file
#   floor     the source read through the file hooks in 1024-byte pieces and
#             the trimmed file's bytes written into a new file
#
# With --v1, the index trimmer on generated first-version map sets (points,
# cities, streets, regions and countries; 500 maps and 100000 points at 4
# quarters), keeping a tenth and half of the maps:
#   trim      the trim into a new file, with the maps it opened for names
#   floor     the source read once through the file hooks in 1024-byte
#             pieces and the trimmed file's bytes written once
#   actual/estimate  the trimmed size over the estimate
# With --v2, the same set in its second-version form at the state level,
# likewise, and beside them:
#   filters   the three name filters of the kept names built and written
#   share     filters / trim
#
# usage: run.sh [--traffic|--v1|--v2] [--bench PATH] [--reps N] [--min-time SECONDS] [SIZE...]
#        (sizes in units of 4096 records per section; default 1 16 64;
#        with --traffic in thousands of point locations, default 25 50 100;
#        with --v1 or --v2 in quarters of the full set, default 1 2 4)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench="$here/../../build/benchmarks/maptrim/maptrim_bench"
reps=5
min_time=0.5
sizes=()
traffic=0
v1=0
form=V1
while [ $# -gt 0 ]; do
  case "$1" in
    --traffic) traffic=1; shift ;;
    --v1) v1=1; form=V1; shift ;;
    --v2) v1=1; form=V2; shift ;;
    --bench) bench=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    --*) echo "usage: $0 [--traffic|--v1|--v2] [--bench PATH] [--reps N] [--min-time SECONDS] [SIZE...]" >&2; exit 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
if [ ${#sizes[@]} -eq 0 ]; then
  if [ $traffic -eq 1 ]; then sizes=(25 50 100); elif [ $v1 -eq 1 ]; then sizes=(1 2 4); else sizes=(1 16 64); fi
fi
[ -x "$bench" ] || { echo "benchmark not found: $bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/maptrim_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ $v1 -eq 1 ]; then
  printf '%6s %5s %10s %10s %9s %10s %9s %7s %10s %6s %7s %6s %10s\n' \
    size kept source_kB trimmed_kB act/est trim_ms floor_ms ratio filters_ms share growth opens peak_kB
  for size in "${sizes[@]}"; do
    "$bench" --benchmark_filter="$form(Trim|Floor|Filters)/$size/" --benchmark_format=json --benchmark_min_time="$min_time" \
      --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
      >"$work/$size.json" 2>"$work/$size.err"
    peak=$(sed -n 's/^peak resident size: \([0-9]*\) kB$/\1/p' "$work/$size.err")
    python3 - "$work/$size.json" "$size" "$peak" "$work/previous" "$form" <<'PY'
import json, os, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
form = sys.argv[5]
def median(name, percent, field="real_time"):
    name = name.replace("V1", form)
    for r in runs:
        parts = r.get("run_name", r["name"]).split("/")
        if parts[0] == name and parts[2] == percent and r.get("aggregate_name") == "median":
            return r[field]
    return 0.0
size, previous = float(sys.argv[2]), {}
if os.path.exists(sys.argv[4]):
    previous = json.load(open(sys.argv[4]))
now = {}
for percent in ("10", "50"):
    trim, floor = median("BM_V1Trim", percent), median("BM_V1Floor", percent)
    filters = median("BM_V1Filters", percent)
    now[percent] = [size, trim]
    growth = ""
    if percent in previous and previous[percent][1]:
        # Time per size step over size per size step: 1.0 is linear.
        p_size, p_trim = previous[percent]
        growth = "%.2f" % ((trim / p_trim) / (size / p_size))
    estimate = median("BM_V1Trim", percent, "estimate_bytes")
    trimmed = median("BM_V1Trim", percent, "trimmed_bytes")
    print("%6s %4s%% %10.1f %10.1f %9.3f %10.1f %9.2f %7.1f %10s %6s %7s %6d %10s" % (
        sys.argv[2], percent, median("BM_V1Trim", percent, "source_bytes") / 1024, trimmed / 1024,
        trimmed / estimate if estimate else 0.0, trim, floor, trim / floor if floor else 0.0,
        "%.1f" % filters if filters else "-", "%.2f" % (filters / trim) if filters and trim else "-", growth,
        median("BM_V1Trim", percent, "map_opens"), sys.argv[3]))
json.dump(now, open(sys.argv[4], "w"))
PY
  done
  exit 0
fi

if [ $traffic -eq 1 ]; then
  printf '%6s %8s %10s %10s %10s %10s %10s %8s %8s %10s\n' \
    size maps source_kB trimmed_kB estimate_kB trim_ms floor_ms ratio growth peak_kB
  for size in "${sizes[@]}"; do
    "$bench" --benchmark_filter="Traffic.*/$size\$" --benchmark_format=json --benchmark_min_time="$min_time" \
      --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
      >"$work/$size.json" 2>"$work/$size.err"
    peak=$(sed -n 's/^peak resident size: \([0-9]*\) kB$/\1/p' "$work/$size.err")
    python3 - "$work/$size.json" "$size" "$peak" "$work/previous" <<'PY'
import json, os, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name, field="real_time"):
    for r in runs:
        if r.get("run_name", r["name"]).split("/")[0] == name and r.get("aggregate_name") == "median":
            return r[field]
    return 0.0
size, previous = float(sys.argv[2]), {}
if os.path.exists(sys.argv[4]):
    previous = json.load(open(sys.argv[4]))
now = {}
for maps, trim_name, floor_name in (("tenth", "BM_TrafficTrimTenth", "BM_TrafficFloorTenth"),
                                    ("all", "BM_TrafficTrimAll", "BM_TrafficFloorAll")):
    trim, floor = median(trim_name), median(floor_name)
    now[maps] = [size, trim]
    growth = ""
    if maps in previous:
        # Time per size step over size per size step: 1.0 is linear.
        p_size, p_trim = previous[maps]
        growth = "%.2f" % ((trim / p_trim) / (size / p_size)) if p_trim else ""
    print("%6s %8s %10.1f %10.1f %10.1f %10.1f %10.2f %8.1f %8s %10s" % (
        sys.argv[2], maps, median(trim_name, "source_bytes") / 1024, median(trim_name, "trimmed_bytes") / 1024,
        median(trim_name, "estimate_bytes") / 1024, trim, floor, trim / floor if floor else 0.0, growth,
        sys.argv[3]))
json.dump(now, open(sys.argv[4], "w"))
PY
  done
  exit 0
fi

printf '%6s %12s %12s %12s %12s %8s %12s %12s\n' size source_kB trimmed_kB estimate_ms trim_ms floor_ms ratio peak_kB
for size in "${sizes[@]}"; do
  "$bench" --benchmark_filter="(Index|ReadWriteFloor).*/$size\$" --benchmark_format=json --benchmark_min_time="$min_time" \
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
