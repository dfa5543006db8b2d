#!/usr/bin/env bash
# The NAND card benchmarks at full size with their ratios:
#   page encode + check of 100 MiB of 528-byte pages / crcmod's C CRC-16 over
#   the same raw bytes, and ReadAll of a 128 MiB simulated card / dd of its
#   card file. Best measured in a release build:
#     cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#     cmake --build build-rel --target usb_nand_bench
#     benchmarks/usb/run_nand.sh build-rel/benchmarks/usb/usb_nand_bench
set -euo pipefail
bench=${1:-build/benchmarks/usb/usb_nand_bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/nand_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/devices"
VORLIX_DEVICE_DIR="$work/devices" "$bench" --benchmark_filter='/(100|128)(/manual_time)?$' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/out.json"
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
def show(ours, theirs, what):
    a, b = runs[ours], runs[theirs]
    print("%-52s %8.1f ms / %8.1f ms   ratio %.2f" % (what, a, b, a / b))
show("BM_PageEncodeCheck/100", "BM_CrcmodCrc16/100/manual_time", "encode+check 100 MiB pages / crcmod CRC-16")
show("BM_DataCardReadAll/128", "BM_CardFileDd/128", "ReadAll 128 MiB card / dd of the card file")
PY
