#!/usr/bin/env bash
# Times the download of one file (256 MiB by default) from the update server
# simulator (platform/updsim, HTTPS on 127.0.0.1) through the update client's
# downloader (update_bench, timed inside the program: connection, transfer,
# writing into its temporary file) beside "curl -o" of the same URL with the
# same trust anchor (timed around the process). Both check the certificate.
# Medians in milliseconds, and the ratio ours / curl's; sha256sum checks what
# curl received (the downloader's bytes are checked by the net tests).
#
# usage: run.sh [--bench PATH] [--reps N] [--mib N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench="$here/../../build-rel/benchmarks/update/update_bench"
reps=5
mib=256
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    *) echo "usage: $0 [--bench PATH] [--reps N] [--mib N]" >&2; exit 2 ;;
  esac
done
[ -x "$bench" ] || { echo "update_bench not found: $bench" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl not found (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/update_bench.XXXXXX")
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/root/files" "$work/registry" "$work/tmp"
python3 "$here/../../platform/updsim/updsim.py" --make-cert "$work/cert"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$work/root/files/installer"
served=$(sha256sum < "$work/root/files/installer" | cut -d' ' -f1)
python3 "$here/../../platform/updsim/updsim.py" --root "$work/root" --cert-dir "$work/cert" >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 250); do [ -f "$work/root/port" ] && break; sleep 0.02; done
url="https://127.0.0.1:$(cat "$work/root/port")/files/installer"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

curl_ms=$(for _ in $(seq 1 "$reps"); do
  start=$(now_ns)
  curl -sS --cacert "$work/cert/cert.pem" -o "$work/curl.out" "$url"
  awk -v a="$start" -v b="$(now_ns)" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }'
  [ "$(sha256sum < "$work/curl.out" | cut -d' ' -f1)" = "$served" ] || { echo "curl received other bytes" >&2; exit 1; }
done | median)

ours_ms=$(for _ in $(seq 1 "$reps"); do
  VORLIX_REGISTRY_DIR="$work/registry" TMPDIR="$work/tmp" "$bench" "$url" "$((mib * 1024))" "$work/cert/cert.pem"
done | median)

echo "download of $mib MiB over HTTPS from updsim (median of $reps)"
echo "  update client downloader: $ours_ms ms"
echo "  curl -o:                  $curl_ms ms"
awk -v a="$ours_ms" -v b="$curl_ms" 'BEGIN { printf "  ratio ours / curl:        %.2f\n", a / b }'
