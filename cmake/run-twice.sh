#!/bin/sh
# Runs a command once more when it fails. umockdev's capture replay matches
# each request to the recording by its timing as well as its order, and on a
# heavily loaded machine it can stall on a request it would have matched a
# moment later; a real fault fails both runs.
"$@" && exit 0
echo "run-twice: the first run failed; running it again" >&2
exec "$@"
