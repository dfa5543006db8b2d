#!/usr/bin/env bash
# The label benchmark (2 s a side, some 10 M calls in a release build), with the ratio of
# a type name to a std::map lookup on 1 and on 8 threads, and of maps found by key in one
# family to two families alternating. Best measured in a
# release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#   cmake --build build-rel --target maplabels_bench
#   benchmarks/maplabels/run.sh build-rel/benchmarks/maplabels/maplabels_bench
set -euo pipefail
bench=${1:-build/benchmarks/maplabels/maplabels_bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/maplabels_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{registry,tmp,data,config}
VORLIX_REGISTRY_DIR="$work/registry" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  "$bench" --benchmark_min_time=${MAPLABELS_SECONDS:-2} --benchmark_format=json >"$work/out.json"
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
runs = {b["name"]: b["items_per_second"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
for threads in (1, 8):
    pick = lambda prefix: [v for n, v in runs.items() if n.startswith(prefix) and n.endswith("threads:%d" % threads)][0]
    ours, theirs = pick("BM_TypeLabel"), pick("BM_StdMapLookup")
    print("type names / std::map lookups per second, %d thread(s): %12.0f / %12.0f   ratio %.1f"
          % (threads, ours, theirs, theirs / ours))
one, two, read = (runs[n] for n in ("BM_FindMapOneFamily", "BM_FindMapTwoFamilies", "BM_FindMapReadingTheIndex"))
print("maps found by key per second: one family %12.0f, two families alternating %12.0f   ratio %.2f"
      % (one, two, one / two))
print("  beside reading the index file at each change of family: %12.0f   ratio %.0f" % (read, one / read))
PY
