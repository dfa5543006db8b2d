#!/usr/bin/env bash
# Times the turn of a unit's 320 x 240 16-bit image into a bitmap (orientation
# 1, a quarter turn) beside ImageMagick turning a 320 x 240 24-bit bitmap by
# 90 degrees ("convert in.bmp -rotate 90 out.bmp", which also reads and
# writes the files, and starts a process). Medians in milliseconds, and the
# ratio.
#
# usage: run.sh [--bench PATH] [--reps N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench="$here/../../build/benchmarks/bio/bio_bench"
reps=9
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    *) echo "usage: $0 [--bench PATH] [--reps N]" >&2; exit 2 ;;
  esac
done
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "ImageMagick's convert not found (scripts/setup installs imagemagick)" >&2; exit 2; }
[ -x "$bench" ] || { echo "bio_bench not found: $bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bio_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$convert" -size 320x240 gradient:red-blue -type TrueColor "BMP3:$work/in.bmp"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

convert_ms=$(for _ in $(seq 1 "$reps"); do
  start=$(now_ns)
  "$convert" "$work/in.bmp" -rotate 90 "$work/out.bmp"
  awk -v a="$start" -v b="$(now_ns)" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }'
done | median)

"$bench" --benchmark_filter='DeviceToBitmap/1$' --benchmark_repetitions="$reps" \
  --benchmark_min_time=0.05 --benchmark_format=json > "$work/bench.json"
ours_ms=$(/usr/bin/python3 - "$work/bench.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
times = sorted(b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]] for b in runs)
print("%.3f" % times[(len(times) - 1) // 2])
PY
)

echo "convert -rotate 90 (320 x 240, 24-bit file to file): $convert_ms ms"
echo "bio_DeviceToBitmap orientation 1 (320 x 240, 16-bit): $ours_ms ms"
awk -v a="$convert_ms" -v b="$ours_ms" 'BEGIN { printf "ratio convert / ours: %.1f\n", a / b }'
