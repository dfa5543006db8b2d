#!/usr/bin/env bash
# Fails when a program or library asks the dynamic loader for more than the
# C library, libm and the loader itself (and, in a sanitizer build, the
# sanitizers' runtimes): each card build is a process of its own, and every
# further library is loaded and bound at each start. The shared C++ runtime
# and ICU came in once through a static library that needed them.
#
# usage: needed_libraries.sh FILE...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
status=0
for file in "$@"; do
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p') ||
    { echo "$file: cannot be read" >&2; exit 2; }
  for lib in $needed; do
    case "$lib" in
      libc.so.* | libm.so.* | ld-linux*.so.* | lib[alt]san.so.* | libubsan.so.*) ;;
      *) echo "$file needs $lib"; status=1 ;;
    esac
  done
done
exit $status
