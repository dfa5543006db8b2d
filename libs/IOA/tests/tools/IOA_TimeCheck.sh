#!/bin/sh
# The device time base against date(1): the epoch is the Unix time 631065600,
# and 1990-01-01 00:00:00 UTC (Unix 631152000) is device time 86400.
set -eu
tool=$1
fail=0

check() {  # what, got, expected
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: got '$2', expected '$3'"
        fail=1
    else
        echo "ok   $1: $2"
    fi
}

epoch=631065600
check "epoch" "$("$tool" epoch)" "$(date -u -d @$epoch '+%Y-%m-%d %H:%M:%S')"

day=631152000
check "FromTime of 1990-01-01" "$("$tool" from $(date -u -d @$day '+%Y %m %d %H %M %S'))" "$((day - epoch))"
check "device time 86400" "$("$tool" to 86400)" "$(date -u -d @$day '+%Y-%m-%d %H:%M:%S')"

# A later time, and the values that stand for no time.
later=1714566659
check "FromTime of $(date -u -d @$later '+%F %T')" "$("$tool" from $(date -u -d @$later '+%Y %m %d %H %M %S'))" \
      "$((later - epoch))"
check "device time 1" "$("$tool" to 1)" "$(date -u -d @$((epoch + 1)) '+%Y-%m-%d %H:%M:%S')"
for none in 0 2147483647 4294967295; do
    check "device time $none" "$("$tool" to $none)" "none"
done
exit $fail
