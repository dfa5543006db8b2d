#!/usr/bin/env bash
# Times the card build beside the standard tools doing the same job:
#   A  19 flight-plan-sized files (2 to 9 KiB) into a 4 MiB image
#   B  500 files of the same sizes in 50 folders into a 16 MiB image
#   C  200 files of 300 KB (60 MB) into a 64 MiB image
# once with cardforge (KZV_LOAD_ROOT, KZV_LOAD_OUT, --size), once with
# "mkfs.fat -C" followed by "mcopy -s" of the same folder, the two taking
# turns so that the machine's load falls on both alike. Each run starts
# from no image file; the median of the runs' wall time (process start to
# exit) is reported in milliseconds with the fastest and slowest run, beside
# the median of their CPU time (user and system, of every process of the
# run), and the ratios of the medians cardforge / (mkfs.fat + mcopy), wall
# and CPU. Each run is timed by timed.py beside this script (microseconds:
# bash's "time" gives whole milliseconds, coarse against builds of about
# ten). Pin the script to one core (taskset -c N) for figures that hold
# from one run of it to the next. Given more than once,
# --cardforge times each of the programs in the same turns (one build beside
# another, say).
#
# The work folder (the input folders and the images) lies on a RAM file
# system, /dev/shm, unless --work names another folder: on a disk, the
# timing would be the disk's, and mkfs.fat syncs its image where cardforge
# does not. The folder and its file system type are printed.
#
# --smoke only keeps the script working: one turn without the runs
# beforehand, and case C with 20 files.
#
# usage: run.sh [--cardforge PATH]... [--reps N] [--work FOLDER] [--smoke]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cardforges=()
reps=7
warm=1
large_files=200
where=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cardforge) cardforges+=("$2"); shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --work) where=$2; shift 2 ;;
    --smoke) reps=1; warm=0; large_files=20; shift ;;
    *) echo "usage: $0 [--cardforge PATH]... [--reps N] [--work FOLDER] [--smoke]" >&2; exit 2 ;;
  esac
done
if [ -z "$where" ]; then
  where=${TMPDIR:-/tmp}
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ] && where=/dev/shm
fi

tool() {
  for d in /usr/sbin /sbin /usr/bin /bin; do
    [ -x "$d/$1" ] && { echo "$d/$1"; return; }
  done
  command -v "$1"
}
mkfs=$(tool mkfs.fat)
mcopy=$(tool mcopy)
timed="$here/timed.py"
[ ${#cardforges[@]} -gt 0 ] || cardforges=("$here/../../build/bin/cardforge")
for cardforge in "${cardforges[@]}"; do
  [ -x "$cardforge" ] || { echo "cardforge not found: $cardforge" >&2; exit 2; }
done

work=$(mktemp -d "$where/cardbuild_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A plan of 2 to 9 KiB of text, different for every index.
plan() {
  local size=$(( 2048 + ($1 * 2654435761 % 7168) ))
  head -c "$size" /dev/zero | tr '\0' 'W' > "$2"
  printf '<flight-plan index="%d"/>\n' "$1" >> "$2"
}

make_a() {
  mkdir -p "$work/a/image/fpl"
  for i in $(seq 1 19); do plan "$i" "$work/a/image/fpl/flight plan $i.fpl"; done
}

make_b() {
  for d in $(seq 1 50); do
    mkdir -p "$work/b/image/folder $d"
    for f in $(seq 1 10); do plan $(( d * 10 + f )) "$work/b/image/folder $d/plan $f.fpl"; done
  done
}

# 300 KB of data, different for every index.
large() {
  { printf 'file %d\n' "$1"; head -c 307190 /dev/zero | tr '\0' "$(printf '\\%03o' $(( 65 + $1 % 26 )))"; } > "$2"
}

make_c() {
  mkdir -p "$work/c/image"
  for i in $(seq 1 "$large_files"); do large "$i" "$work/c/image/data $i.bin"; done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# "wall cpu" in microseconds of one cardforge build; a failed build stops
# the benchmark.
time_cardforge() {  # program case size
  local dir="$work/$2"
  rm -f "$dir/card.img"
  KZV_LOAD_ROOT="$dir/image/" KZV_LOAD_OUT="$dir/card.img" \
    "$timed" --err "$dir/cardforge.log" "$1" --size "$3" ||
    { echo "cardforge failed:" >&2; cat "$dir/cardforge.log" >&2; exit 1; }
}

time_tools() {  # case size
  local dir="$work/$1"
  rm -f "$dir/tools.img"
  MTOOLS_SKIP_CHECK=1 "$timed" "$mkfs" -C "$dir/tools.img" $(( $2 / 1024 )) ';;' \
    "$mcopy" -s -i "$dir/tools.img" "$dir/image/"* ::/ ||
    { echo "mkfs.fat or mcopy failed" >&2; exit 1; }
}

# "median (fastest-slowest)" of microseconds, in milliseconds.
summary() {
  sort -n | awk '{ v[NR] = $1 } END { printf "%7.2f ms (%.2f-%.2f)", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000 }'
}

# The ratio of two medians.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Lines "wall cpu": the one or the other column.
walls() { awk '{ print $1 }'; }
cpus() { awk '{ print $2 }'; }

report() {  # label case size
  local tools="" m_wall m_cpu i
  local -a cf
  # One run of each beforehand, so that none of them pays for loading its
  # programs from the disk in the first timed turn.
  for i in "${!cardforges[@]}"; do
    [ "$warm" = 0 ] || time_cardforge "${cardforges[$i]}" "$2" "$3" >/dev/null
    cf[$i]=""
  done
  [ "$warm" = 0 ] || time_tools "$2" "$3" >/dev/null
  for _ in $(seq 1 "$reps"); do
    for i in "${!cardforges[@]}"; do
      cf[$i]+="$(time_cardforge "${cardforges[$i]}" "$2" "$3")"$'\n'
    done
    tools+="$(time_tools "$2" "$3")"$'\n'
  done
  m_wall=$(printf '%s' "$tools" | walls | median)
  m_cpu=$(printf '%s' "$tools" | cpus | median)
  echo "$1"
  printf '  %-36s wall %s   cpu %7.2f ms\n' "mkfs.fat+mcopy" "$(printf '%s' "$tools" | walls | summary)" \
    "$(awk -v c="$m_cpu" 'BEGIN { print c / 1000 }')"
  for i in "${!cardforges[@]}"; do
    local w c
    w=$(printf '%s' "${cf[$i]}" | walls | median)
    c=$(printf '%s' "${cf[$i]}" | cpus | median)
    printf '  %-36s wall %s   cpu %7.2f ms   ratio wall %s cpu %s\n' "${cardforges[$i]}" \
      "$(printf '%s' "${cf[$i]}" | walls | summary)" "$(awk -v c="$c" 'BEGIN { print c / 1000 }')" \
      "$(ratio "$w" "$m_wall")" "$(ratio "$c" "$m_cpu")"
  done
}

make_a
make_b
make_c
echo "cardbuild: $reps runs each, taking turns; wall median (fastest-slowest), CPU median, ratios of the medians to the tools'"
echo "work folder: $work ($(stat -f -c %T "$work"))"
report "A: 19 plans, 4 MiB image" a $(( 4 << 20 ))
report "B: 500 plans in 50 folders, 16 MiB image" b $(( 16 << 20 ))
report "C: $large_files files of 300 KB, 64 MiB image" c $(( 64 << 20 ))
