#!/usr/bin/env bash
# The rewrite of 19 plans of 3,000 waypoints with an extension on every
# waypoint beside the same plans without, in one run, the two taking turns
# (random interleaving), REPS repetitions: the medians and their ratio,
# against the goal of 1.5. Meant for a release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#   cmake --build build-rel --target planrewrite_bench
#   benchmarks/planrewrite/run.sh build-rel/benchmarks/planrewrite/planrewrite_bench [REPS]
set -euo pipefail
bench=${1:-build-rel/benchmarks/planrewrite/planrewrite_bench}
reps=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/planrewrite_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{registry,tmp,data,config}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
VORLIX_REGISTRY_DIR="$work/registry" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  "$bench" --benchmark_filter='waypoints:3000/' --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_format=json >"$work/out.json"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b)
def median(name):
    ordered = sorted(runs[name], key=lambda b: b["real_time"])
    return ordered[(len(ordered) - 1) // 2]
with_ = median("BM_PlanRewrite/extensions:1/waypoints:3000/real_time")
without = median("BM_PlanRewrite/extensions:0/waypoints:3000/real_time")
ratio = with_["real_time"] / without["real_time"]
print("19 plans of 3,000 waypoints rewritten, with an extension a waypoint / without: %9.0f ms / %9.0f ms"
      % (with_["real_time"], without["real_time"]))
print("ratio %.2f (goal: at most 1.5) %s" % (ratio, "met" if ratio <= 1.5 else "MISSED"))
print("  processor time %9.0f ms / %9.0f ms, ratio %.2f"
      % (with_["cpu_time"], without["cpu_time"], with_["cpu_time"] / without["cpu_time"]))
for name, run in (("with extensions", with_), ("without", without)):
    print("  %-16s files %6.2f MB, written for the card %6.2f MB"
          % (name, run["file_bytes"] / 1e6, run["card_bytes"] / 1e6))
PY
