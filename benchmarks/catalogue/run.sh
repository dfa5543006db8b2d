#!/usr/bin/env bash
# The catalogue benchmarks at full size (50 product folders, 500 products):
# the first build's time, and its CRC part / python3's zlib.crc32 over the
# same files. Best measured in a release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#   cmake --build build-rel --target catalogue_bench
#   benchmarks/catalogue/run.sh build-rel/benchmarks/catalogue/catalogue_bench
set -euo pipefail
bench=${1:-build/benchmarks/catalogue/catalogue_bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/catalogue_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{registry,tmp,data,config}
VORLIX_REGISTRY_DIR="$work/registry" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  "$bench" --benchmark_filter='/50/500(/|$)' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/out.json"
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
first = runs["BM_CatalogueFirstBuild/50/500"]
ours, theirs = runs["BM_CatalogueCrc/50/500"], runs["BM_ZlibCrc32/50/500/iterations:10/manual_time"]
print("first build of 500 products in 50 folders          %8.1f ms" % first)
print("CRC part / python3 zlib.crc32 over the same files  %8.2f ms / %8.2f ms   ratio %.2f" % (ours, theirs, ours / theirs))
PY
