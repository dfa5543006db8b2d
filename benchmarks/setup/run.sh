#!/usr/bin/env bash
# Setup's USB queue benchmarks with their ratio: 100,000 packets through
# dispatch, queue and pop beside a plain std::deque, and the drain of 20,000
# queued packets. Best measured in a release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#   cmake --build build-rel --target setup_bench
#   benchmarks/setup/run.sh build-rel/benchmarks/setup/setup_bench
set -euo pipefail
bench=${1:-build/benchmarks/setup/setup_bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/setup_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/out.json"
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        runs[b["run_name"]] = b["real_time"]
ours = runs["BM_DispatchQueuePop/100000/real_time"]
plain = runs["BM_PlainDeque/100000/real_time"]
print("%-50s %8.2f ms / %8.2f ms   ratio %.1f" % ("100,000 packets: dispatch+queue+pop / deque", ours, plain,
                                                   ours / plain))
print("%-50s %8.2f ms" % ("drain of 20,000 queued packets", runs["BM_Drain/20000/real_time"]))
PY
