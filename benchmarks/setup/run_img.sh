#!/usr/bin/env bash
# Setup's disk image library beside tar and cksum, with the ratios: 200 files
# (500 MiB) saved into a new image, and UpdateChecksum over a 1 GiB image.
# Needs about 2 GiB in $TMPDIR. Best measured in a release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYFERRY_SANITIZE=OFF
#   cmake --build build-rel --target setup_img_bench
#   benchmarks/setup/run_img.sh build-rel/benchmarks/setup/setup_img_bench
set -euo pipefail
bench=${1:-build/benchmarks/setup/setup_img_bench}
"$bench" 200 $((5 * 1024 * 1024 / 2)) 12
