#!/bin/sh
# The serial link's handshake against a unit played by pyserial on the other
# end of a socat pty pair: usage ios_pyserial_check.sh HANDSHAKE_TOOL
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'kill $socat 2>/dev/null || true; rm -rf "$dir"' EXIT
socat pty,raw,echo=0,link="$dir/program" pty,raw,echo=0,link="$dir/unit" &
socat=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -e "$dir/program" ] && [ -e "$dir/unit" ] && break
  sleep 0.2
done
/usr/bin/python3 "$here/ios_pyserial_unit.py" "$dir/unit" &
unit=$!
out=$("$tool" "$dir/program")
wait $unit
expected="product 1000 330 Played Unit Software Version 3.30
long-frames yes"
if [ "$out" != "$expected" ]; then
  echo "got: $out"
  exit 1
fi
echo "handshake ok"
