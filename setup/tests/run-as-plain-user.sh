#!/usr/bin/env bash
# Runs a test program as the plain user "nobody", with a home, settings,
# data, runtime and temporary folders of its own, so that Setup's user form
# (the user's hive and folders, the refusals where only root may act) is
# tried where CTest itself runs as root, as in CI. A run as a plain user
# already takes those paths, so there, and where nobody cannot reach the
# program or the folder it runs in, the test is skipped (exit code 77).
#
#   run-as-plain-user.sh PROGRAM [ARGUMENT ...]
set -u

skip() {
    echo "run-as-plain-user: skipped: $*"
    exit 77
}

[ $# -ge 1 ] || { echo "usage: run-as-plain-user.sh PROGRAM [ARGUMENT ...]" >&2; exit 2; }
program=$1
shift

[ "$(id -u)" -eq 0 ] || skip "not root: the test programs run as a plain user already"
runuser=$(command -v runuser) || skip "no runuser"
id -u nobody >/dev/null 2>&1 || skip "no user nobody"
"$runuser" -u nobody -- test -x "$program" || skip "nobody cannot run $program (a closed build folder)"
"$runuser" -u nobody -- test -r . -a -x . || skip "nobody cannot read the working folder $PWD"

work=$(mktemp -d /tmp/skyferry-plain-user.XXXXXX) || exit 1
trap 'rm -rf -- "$work"' EXIT
for folder in home registry devices tmp data config run locks; do
    mkdir -p "$work/$folder" || exit 1
done
chown -R nobody: "$work" || exit 1
chmod 700 "$work" "$work/run" || exit 1

# Nothing of root's environment but the search path, the locale and the
# sanitizers' options.
environment=(PATH="$PATH" HOME="$work/home" TMPDIR="$work/tmp"
             VORLIX_REGISTRY_DIR="$work/registry" VORLIX_DEVICE_DIR="$work/devices"
             XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
             VORLIX_LOCK_DIR="$work/locks" QT_QPA_PLATFORM=offscreen)
for name in LANG LC_ALL ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    if [ -n "${!name:-}" ]; then
        environment+=("$name=${!name}")
    fi
done

"$runuser" -u nobody -- env -i "${environment[@]}" "$program" "$@"
