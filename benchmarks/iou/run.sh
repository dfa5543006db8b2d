#!/usr/bin/env bash
# The USB link benchmarks at full size with their ratios: an 8 MiB region and
# an aviation database of 8 MiB - 128 bytes sent to the simulated unit, each
# beside a plain file copy of 8 MiB, and the p99 of the time from a reader's
# dispatch to the return of GetFrame. Best measured in a release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#   cmake --build build-rel --target iou_bench
#   benchmarks/iou/run.sh build-rel/benchmarks/iou/iou_bench
# With --trace as the second argument the link's trace is on ("ShowUsbDebug",
# a line with its time stamp for every packet, into the run's own folder).
set -euo pipefail
bench=${1:-build/benchmarks/iou/iou_bench}
trace=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/iou_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{registry,devices,tmp,data,config,run}
chmod 700 "$work/run"
VORLIX_REGISTRY_DIR="$work/registry" VORLIX_DEVICE_DIR="$work/devices" TMPDIR="$work/tmp" \
  XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
  "$bench" $trace --benchmark_filter='/8/|Latency' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/out.json"
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
runs = {}
p99 = None
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    runs[b["run_name"]] = b["real_time"]
    if "p99_us" in b:
        p99 = b["p99_us"]
def show(ours, theirs, what):
    a, b = runs[ours], runs[theirs]
    print("%-58s %8.1f ms / %8.1f ms   ratio %.1f" % (what, a, b, a / b))
show("BM_SendRegion/8/real_time", "BM_PlainCopy/8/real_time", "8 MiB region to the unit / plain copy")
show("BM_SendAviationDatabase/8/real_time", "BM_PlainCopy/8/real_time",
     "8 MiB - 128 aviation database to the unit / plain copy")
print("%-58s %8.1f us" % ("GetFrame after dispatch, p99", p99))
PY
