#!/usr/bin/env bash
# The serial link benchmarks with their ratios: 1024 acknowledged frames of
# 200 data bytes through the simulated unit on a pty beside the same line
# bytes through a raw pty pair, and the quick serial search over 32 silent
# ports and one unit beside the unit's port alone. Best in a release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#   cmake --build build-rel --target ios_bench
#   benchmarks/ios/run.sh build-rel/benchmarks/ios/ios_bench
set -euo pipefail
bench=${1:-build/benchmarks/ios/ios_bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/ios_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{registry,devices,tmp,data,config,run}
chmod 700 "$work/run"
VORLIX_REGISTRY_DIR="$work/registry" VORLIX_DEVICE_DIR="$work/devices" TMPDIR="$work/tmp" \
  XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
  "$bench" --benchmark_filter='/1024/|Discovery' --benchmark_format=json >"$work/out.json"
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def show(ours, theirs, what):
    a, b = runs[ours]["real_time"], runs[theirs]["real_time"]
    print("%-62s %9.1f ms / %9.1f ms   ratio %.1f" % (what, a, b, a / b))
show("BM_AcknowledgedFrames/1024/real_time", "BM_RawPtyBytes/1024/real_time",
     "1024 acknowledged frames to the unit / raw pty bytes")
frames = runs["BM_AcknowledgedFrames/1024/real_time"]["items_per_second"]
print("%-62s %9.0f" % ("acknowledged frames per second", frames))
show("BM_Discovery/32/iterations:3/real_time", "BM_Discovery/0/iterations:3/real_time",
     "quick search, 32 silent ports and a unit / the unit alone")
PY
