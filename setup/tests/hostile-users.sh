#!/usr/bin/env bash
# Setup among hostile users: root installs for everyone and a plain user
# ("victim", uid 4242) for itself, while another plain user ("hostile", the
# user nobody) has taken, linked, locked or raced each name they share
# before them, under the umasks 000, 022 and 077. Setup either goes on
# safely or says plainly what is in its way; it never waits without limit,
# and never writes, changes or runs anything where the hostile user chose.
#
# It runs in a mount namespace of its own with fresh shared folders (1777
# /tmp, /var/tmp, /dev/shm and /run/lock), a private copy of /etc (the
# machine's registry hive lies in /etc/vorlix) and a root prefix for the
# rest of the system's folders; Setup is the build's own, on a small medium
# made here. Needs root (as CI runs); elsewhere it is skipped (exit 77).
#
#   hostile-users.sh SETUP LANGUAGE_LIBRARY USB_DRIVERS TEST_HELPER PAUSES
#
# PAUSES is "pauses" where Setup is the test build, which waits between its
# look at an install's folders and their making for the round that races
# it; "no-pauses" leaves that round out.
set -u

skip() {
    echo "hostile-users: skipped: $*"
    exit 77
}

[ $# -eq 5 ] || { echo "usage: hostile-users.sh SETUP LANGUAGE_LIBRARY USB_DRIVERS TEST_HELPER PAUSES" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "not root: other users and mount namespaces need root"
for tool in unshare setpriv flock timeout tar sha256sum /usr/bin/python3; do
    command -v "$tool" >/dev/null || skip "no $tool"
done
[ -d /mnt ] || skip "no /mnt to build the world on"

if [ "${HOSTILE_USERS_INSIDE:-}" != 1 ]; then
    unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"
    exec unshare --mount --propagation private env HOSTILE_USERS_INSIDE=1 bash "$0" "$@"
fi

setup=$1
language=$2
drivers=$3
helper=$4
pauses=$([ "$5" = pauses ] && echo 1)
hostile=65534
victim=4242
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# ------------------------------------------------------------------ the world
# Everything lies on a tmpfs of its own at /mnt, reachable by every user;
# Setup's medium holds the build's program (bound in place, so that Setup
# finds its medium beside itself), the drivers and a small package of its
# own with the medium's checksum list.
W=/mnt
mount -t tmpfs -o mode=0755 tmpfs "$W" || skip "no tmpfs can be mounted"
mkdir -p "$W/medium/bin" "$W/bin" "$W/src/Skyferry" "$W/evil/Skyferry"
for file in "$setup" "$language"; do
    : >"$W/medium/${file##*/}"
    mount --bind "$file" "$W/medium/${file##*/}" || skip "no bind mount"
done
: >"$W/bin/helper"
mount --bind "$helper" "$W/bin/helper" || skip "no bind mount"
mkdir "$W/medium/USB_Drivers"
mount --bind "$drivers" "$W/medium/USB_Drivers" || skip "no bind mount"
printf '#!/bin/sh\nexit 0\n' >"$W/bin/udevadm"
chmod 755 "$W/bin/udevadm"
printf '#!/bin/sh\necho Skyferry\n' >"$W/src/Skyferry/skyferry"
printf 'Skyferry\n' >"$W/src/Skyferry/readme.txt"
chmod 755 "$W/src/Skyferry/skyferry"
tar --format=ustar -C "$W/src" -cf "$W/medium/bin/Skyferry.tar" Skyferry
(cd "$W/src" && find Skyferry -type f | sort | xargs sha256sum) >"$W/medium/bin/SHA256SUMS"
# The hostile user's own package, with a checksum list of its own.
printf '#!/bin/sh\necho not Skyferry\n' >"$W/evil/Skyferry/skyferry"
printf 'Skyferry\n' >"$W/evil/Skyferry/readme.txt"
chmod 755 "$W/evil/Skyferry/skyferry"

# Fresh shared folders, and the machine's /etc as a copy of its own.
for folder in /tmp /var/tmp /dev/shm /run/lock; do
    mount -t tmpfs -o mode=1777 tmpfs "$folder" || skip "no tmpfs on $folder"
done
cp -a /etc "$W/etc" && mount --bind "$W/etc" /etc || skip "no private /etc"
rm -rf /etc/vorlix

path="$W/bin:$PATH"
keep=()
for name in LANG LC_ALL ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!name:-}" ] && keep+=("$name=${!name}")
done

# Runs a command as a user ("root", "victim" or "hostile") with that user's
# folders, under the umask given; its output and error output in $out, its
# status in $status. Nothing may run longer than a minute.
run() {
    local who=$1 mask=$2
    shift 2
    local environment=(PATH="$path" QT_QPA_PLATFORM=offscreen "${keep[@]}")
    local as=()
    case $who in
    root) environment+=(HOME=/root VORLIX_ROOT_PREFIX="$W/root" TMPDIR=/tmp) ;;
    victim)
        environment+=(HOME="$W/home/victim" TMPDIR=/tmp)
        as=(setpriv --reuid=$victim --regid=$victim --clear-groups)
        ;;
    hostile)
        environment+=(HOME="$W/home/hostile" TMPDIR=/tmp)
        as=(setpriv --reuid=$hostile --regid=$hostile --clear-groups)
        ;;
    esac
    out=$("${as[@]}" env -i "${environment[@]}" ${EXTRA:-} sh -c 'umask "$1"; shift; exec timeout -s KILL 60 "$@" 2>&1' sh "$mask" "$@")
    status=$?
}

expect_status() {
    local want=$1 what=$2
    [ "$status" -eq "$want" ] || fail "$what: status $status, not $want: $out"
}

# "mode owner" of a path, as stat prints them.
state() { stat -c '%a %u' "$1" 2>/dev/null || echo missing; }

expect_state() {
    local path=$1 want=$2 what=$3
    local got
    got=$(state "$path")
    [ "$got" = "$want" ] || fail "$what: $path is \"$got\", not \"$want\""
}

# A fingerprint of everything below a folder: names, types, modes, owners
# and contents.
fingerprint() { find "$1" -printf '%p %y %m %u %l\n' 2>/dev/null | sort; find "$1" -type f -exec cat {} + 2>/dev/null; }

reset_world() {
    rm -rf "$W/root" "$W/home" /etc/vorlix /tmp/* /tmp/.[!.]* /run/lock/* 2>/dev/null
    mkdir -p "$W/root/usr/local/share" "$W/root/etc/udev/rules.d" "$W/root/var/lib" "$W/home/victim" "$W/home/hostile"
    chown $victim:$victim "$W/home/victim"
    chown $hostile:$hostile "$W/home/hostile"
    chmod 700 "$W/home/victim" "$W/home/hostile"
}

# Runs a command as the hostile user in the background, in a process group
# of its own, until the end of the round.
holders=()
hold() {
    setsid setpriv --reuid=$hostile --regid=$hostile --clear-groups "$@" </dev/null >/dev/null 2>&1 &
    holders+=($!)
}
let_go() {
    for holder in "${holders[@]}"; do
        kill -KILL -- -"$holder" 2>/dev/null
        wait "$holder" 2>/dev/null
    done
    holders=()
}

# Waits until a process holds a lock on the file (in /proc/locks).
wait_for_lock() {
    local inode
    inode=$(stat -c %i "$1")
    for _ in $(seq 100); do
        grep -q ":$inode " /proc/locks && return 0
        sleep 0.05
    done
    fail "no lock on $1"
}

# Every round plants all of the hostile user's names; what Setup does with
# a name whose handling no umask changes (a package, a folder or a lock of
# his, the install browser's lock) is tried in the first round alone, so
# that the matrix stays within its share of CI.
for mask in 000 022 077; do
    echo "---- umask $mask"
    reset_world
    first=$([ "$mask" = 000 ] && echo 1)

    # -------------------------------------------------------- root, for everyone
    # The names the hostile user takes first: the installer lock's old place
    # in /run/lock (a link, or a file he holds locked) and the old window
    # lock's folder in /tmp, with a locked file in it.
    if [ -n "$first" ]; then
        run hostile "$mask" ln -s "$W/home/hostile" /run/lock/vorlix-install.lock
    else
        run hostile "$mask" touch /run/lock/vorlix-install.lock
        hold flock /run/lock/vorlix-install.lock sleep 1000
    fi
    run hostile "$mask" mkdir -m 777 /tmp/VorlixSetup-0
    run hostile "$mask" touch /tmp/VorlixSetup-0/VorlixSetup.lock
    hold flock /tmp/VorlixSetup-0/VorlixSetup.lock sleep 1000
    planted=$(fingerprint /tmp/VorlixSetup-0; state /run/lock/vorlix-install.lock; readlink /run/lock/vorlix-install.lock)
    # The install browser's look whether another installer runs (its
    # driver page) finds none.
    run root "$mask" "$W/bin/helper" busy
    [ "$out" = 0 ] || fail "root's Setup thinks another installer runs: $out"

    run root "$mask" "$W/medium/skyferry-setup" --install "$W/medium/bin/Skyferry.tar"
    expect_status 0 "root's install"
    [[ $out == *Waiting* ]] && fail "root's install waited: $out"
    expect_state "$W/root/opt/Vorlix/Skyferry/skyferry" "755 0" "the program"
    # Folders for everyone get their mode whatever the umask: the machine's
    # hive and the local driver copy can be read by every user, written by
    # root alone.
    for folder in /etc/vorlix /etc/vorlix/registry "$W/root/var/lib/vorlix" "$W/root/var/lib/vorlix/USB_Drivers" \
        "$W/root/var/lib/vorlix/USB_Drivers/I386"; do
        expect_state "$folder" "755 0" "a folder for everyone"
    done
    expect_state /etc/vorlix/registry/HKEY_LOCAL_MACHINE.txt "644 0" "the machine's hive"
    expect_state /etc/vorlix/registry/HKEY_LOCAL_MACHINE.lock "600 0" "the machine hive's lock"
    run hostile "$mask" cat /etc/vorlix/registry/HKEY_LOCAL_MACHINE.txt
    [[ $out == *SKYFRY* ]] || fail "the hostile user cannot read the machine's hive: $out"
    run hostile "$mask" mkdir "$W/root/var/lib/vorlix/Maps"
    [ "$status" -ne 0 ] || fail "the hostile user made a folder in the local data folder for everyone"
    # Setup's own lock is gone with it; its folder is root's.
    [ -e "$W/root/vorlix-install.lock" ] && fail "root's Setup lock was left"

    # The hostile user holds the install folder (anyone may open it to
    # lock it) and the machine hive's lock file, the one an older Setup made
    # readable by everyone, through descriptors opened while it was: root's
    # uninstall goes on at once all the same, and takes all of it away.
    chmod 644 /etc/vorlix/registry/HKEY_LOCAL_MACHINE.lock
    hold flock "$W/root/opt/Vorlix" sleep 1000
    hold flock -s /etc/vorlix/registry/HKEY_LOCAL_MACHINE.lock sleep 1000
    wait_for_lock "$W/root/opt/Vorlix"
    wait_for_lock /etc/vorlix/registry/HKEY_LOCAL_MACHINE.lock
    start=$SECONDS
    run root "$mask" "$W/medium/skyferry-setup" --uninstall
    expect_status 0 "root's uninstall while another user holds its folder and hive lock"
    [ $((SECONDS - start)) -le 15 ] || fail "root's uninstall took $((SECONDS - start)) s"
    [ -e "$W/root/opt/Vorlix" ] && fail "the uninstall left $W/root/opt/Vorlix: $(ls -la "$W/root/opt/Vorlix")"

    # The hostile user's own package, vouched for by its own checksum list
    # beside it, is not the medium's: refused before anything is written.
    [ -n "$first" ] && run hostile "$mask" sh -c "cp -r '$W/evil' /tmp/evil && tar --format=ustar -C /tmp/evil -cf /tmp/evil/Skyferry.tar Skyferry && cd /tmp/evil && sha256sum Skyferry/skyferry Skyferry/readme.txt > SHA256SUMS"
    if [ -n "$first" ]; then
        run root "$mask" "$W/medium/skyferry-setup" --install /tmp/evil/Skyferry.tar
        expect_status 2 "root's install of the hostile user's package"
        [[ $out == *"does not match the medium's checksum list"* ]] || fail "the refusal does not say why: $out"
        [ -e "$W/root/opt/Vorlix" ] && fail "the hostile user's package was installed"
    fi

    # Root in /tmp, ending the command line with a folder written with a
    # final "/": the hostile user's folder of that name in /tmp names no
    # medium, and his checksum list in it vouches for nothing.
    if [ -n "$first" ]; then
        last="TARGETDIR=$W/root/opt/Other/"
        run hostile "$mask" sh -c "mkdir -p '/tmp/$last/bin' && cp /tmp/evil/SHA256SUMS '/tmp/$last/bin/'"
        run root "$mask" sh -c 'cd /tmp && exec "$@"' sh "$W/medium/skyferry-setup" --install /tmp/evil/Skyferry.tar "$last"
        expect_status 2 "root's install in /tmp ending with a folder of the hostile user's"
        [ -e "$W/root/opt/Other" ] && fail "the hostile user's package was installed, vouched for by his list"
    fi

    # Copies of the genuine package whose headers open its files to all, or
    # close its program and open a text to execution (the medium's list
    # vouches for their bytes all the same): installed with Setup's modes,
    # as Setup knows its program, so the hostile user can neither rewrite
    # what everyone runs nor keep them from running it. A copy of his that
    # lacks the program the list names is refused, and the installed one
    # stays. A program that an older Setup left open and that he rewrote is
    # kept beside its place by the next install, closed to him, and so is
    # one the uninstall keeps in its place.
    if [ -n "$first" ]; then
        program="$W/root/opt/Vorlix/Skyferry/skyferry"
        for copy in open:777:666 shut:644:755; do
            IFS=: read -r name program_mode text_mode <<<"$copy"
            run hostile "$mask" sh -c "mkdir /tmp/$name && cp -r '$W/src/Skyferry' /tmp/$name/ &&
                chmod $program_mode /tmp/$name/Skyferry/skyferry && chmod $text_mode /tmp/$name/Skyferry/readme.txt &&
                tar --format=ustar -C /tmp/$name -cf /tmp/$name/Skyferry.tar Skyferry"
            run root "$mask" "$W/medium/skyferry-setup" --install /tmp/$name/Skyferry.tar
            expect_status 0 "root's install of the package with $name headers"
            expect_state "$program" "755 0" "the program of the package with $name headers"
            expect_state "$W/root/opt/Vorlix/Skyferry/readme.txt" "644 0" "a file of the package with $name headers"
        done
        run hostile "$mask" sh -c "mkdir /tmp/lacking && cp -r '$W/src/Skyferry' /tmp/lacking/ &&
            rm /tmp/lacking/Skyferry/skyferry && tar --format=ustar -C /tmp/lacking -cf /tmp/lacking/Skyferry.tar Skyferry"
        run root "$mask" "$W/medium/skyferry-setup" --install /tmp/lacking/Skyferry.tar
        expect_status 2 "root's install of the hostile user's copy without the program"
        [[ $out == *'lacks the file "Skyferry/skyferry"'* ]] || fail "the refusal does not name the missing file: $out"
        expect_state "$program" "755 0" "the program after the copy without it"
        run hostile "$mask" sh -c "echo 'echo not Skyferry' >> '$program'"
        [ "$status" -ne 0 ] || fail "the hostile user rewrote the program everyone runs"
        chmod 777 "$program"
        run hostile "$mask" sh -c "echo 'echo not Skyferry' >> '$program'"
        run root "$mask" "$W/medium/skyferry-setup" --install "$W/medium/bin/Skyferry.tar"
        expect_status 0 "root's install over the rewritten program"
        expect_state "$program" "755 0" "the program installed again"
        expect_state "$program.changed" "744 0" "the rewritten program kept beside"
        run hostile "$mask" sh -c "echo 'echo not Skyferry' >> '$program.changed'"
        [ "$status" -ne 0 ] || fail "the hostile user can still rewrite the program kept beside"
        chmod 777 "$program"
        run hostile "$mask" sh -c "echo 'echo not Skyferry' >> '$program'"
        run root "$mask" "$W/medium/skyferry-setup" --uninstall
        expect_status 0 "root's uninstall"
        expect_state "$program" "744 0" "the rewritten program the uninstall keeps in its place"
        run hostile "$mask" sh -c "echo 'echo not Skyferry' >> '$program'"
        [ "$status" -ne 0 ] || fail "the hostile user can still rewrite the program the uninstall kept"
        rm -rf "$W/root/opt/Vorlix"
    fi

    # Root runs Setup from a copy of the medium whose folders are open to
    # all, in which the hostile user put his own package and list: refused,
    # and said so, before anything is installed.
    if [ -n "$first" ]; then
        mkdir -m 777 "$W/copy" "$W/copy/bin"
        chmod 777 "$W/copy" "$W/copy/bin"
        # Bound from the medium, not the build: the build may lie under one
        # of the folders this world has replaced (a clone in /tmp).
        for file in "$setup" "$language"; do
            : >"$W/copy/${file##*/}"
            mount --bind "$W/medium/${file##*/}" "$W/copy/${file##*/}"
        done
        cp "$W/medium/bin/Skyferry.tar" "$W/medium/bin/SHA256SUMS" "$W/copy/bin/"
        run hostile "$mask" sh -c "rm -f '$W/copy/bin/Skyferry.tar' '$W/copy/bin/SHA256SUMS' &&
            cp /tmp/evil/Skyferry.tar /tmp/evil/SHA256SUMS '$W/copy/bin/'"
        run root "$mask" "$W/copy/skyferry-setup" --install "$W/copy/bin/Skyferry.tar"
        expect_status 2 "root's install from a medium open to all"
        [[ $out == *"The medium is refused: \"$W/copy\" is not root's alone"* ]] ||
            fail "the refusal does not say what is in its way: $out"
        [ -e "$W/root/opt/Vorlix" ] && fail "root installed from a medium open to all"
        for file in "$setup" "$language"; do
            umount "$W/copy/${file##*/}"
        done
        rm -rf "$W/copy"
    fi

    # A local data folder that an older Setup left open to everyone, in
    # which the hostile user made the driver copy's folder his: root's
    # drivers are not put there, and Setup says what is in the way.
    if [ -n "$first" ]; then
        mkdir -p "$W/root/var/lib/vorlix"
        chmod 777 "$W/root/var/lib/vorlix"
        run hostile "$mask" mkdir -m 777 "$W/root/var/lib/vorlix/USB_Drivers"
        hostiles=$(fingerprint "$W/root/var/lib/vorlix")
        run root "$mask" "$W/medium/skyferry-setup" --install "$W/medium/bin/Skyferry.tar"
        expect_status 6 "root's install beside the hostile user's driver folder"
        [[ $out == *"$W/root/var/lib/vorlix\" is not root's alone"* ]] ||
            fail "the driver step does not say what is in its way: $out"
        [ "$(fingerprint "$W/root/var/lib/vorlix")" = "$hostiles" ] || fail "Setup wrote into the hostile user's driver folder"
        run root "$mask" "$W/medium/skyferry-setup" --uninstall
        expect_status 0 "root's uninstall"
        rm -rf "$W/root/var/lib/vorlix"

        # Root's install browser: the hostile user's folder and lock in /tmp
        # where an older Setup kept its window lock do not make it end unseen.
        run root "$mask" timeout -s TERM 2 "$W/medium/skyferry-setup"
        expect_status 124 "root's install browser beside the hostile user's /tmp/VorlixSetup-0"
    fi
    [ "$(fingerprint /tmp/VorlixSetup-0; state /run/lock/vorlix-install.lock; readlink /run/lock/vorlix-install.lock)" = "$planted" ] ||
        fail "Setup changed what the hostile user put in /tmp or /run/lock"
    let_go

    # ----------------------------------------------- a plain user, for itself
    # Older Setups kept a user's lock, without a runtime folder, in a private
    # folder of the user's own in /tmp; the hostile user took its name first.
    # The lock lies beside the user's registry hive now: the name is left
    # alone.
    run hostile "$mask" ln -s "$W/home/hostile" /tmp/VorlixSetup-$victim
    # An install folder the hostile user made: refused, nothing written.
    run hostile "$mask" mkdir -m 777 /tmp/sky
    planted=$(state /tmp/VorlixSetup-$victim; readlink /tmp/VorlixSetup-$victim; fingerprint "$W/home/hostile"
        fingerprint /tmp/sky)
    if [ -n "$first" ]; then
        run victim "$mask" "$W/medium/skyferry-setup" --install "$W/medium/bin/Skyferry.tar" TARGETDIR=/tmp/sky
        expect_status 4 "the victim's install into the hostile user's folder"
        [[ $out == *'"/tmp/sky" is refused'* ]] || fail "the refusal does not name the folder: $out"
    fi
    # A folder on the way to the victim's install folder that is missing when
    # Setup looks is made by the hostile user, open to all, before Setup
    # makes it (the test build waits between the look and the making until
    # the FIFO is opened and closed again): refused where Setup reaches it,
    # and nothing of the install goes into it.
    if [ -n "$first" ] && [ -n "$pauses" ]; then
        mkfifo -m 600 "$W/pause" && chown $victim "$W/pause"
        (
            EXTRA="VORLIX_SETUP_TEST_FOLDERS_PAUSE=$W/pause" run victim "$mask" "$W/medium/skyferry-setup" \
                --install "$W/medium/bin/Skyferry.tar" TARGETDIR=/tmp/race/sky
            printf '%s\n%s\n' "$status" "$out" >"$W/race"
        ) &
        racer=$!
        timeout 30 sh -c 'exec 3>"$1" && exec setpriv --reuid="$2" --regid="$2" --clear-groups mkdir -m 777 /tmp/race' \
            sh "$W/pause" $hostile || fail "the victim's Setup did not wait between its look at the folders and their making"
        wait $racer
        status=$(head -n 1 "$W/race")
        out=$(tail -n +2 "$W/race")
        expect_status 4 "the victim's install below a folder the hostile user made after Setup looked"
        [[ $out == *'"/tmp/race" is refused'* ]] || fail "the refusal does not name the folder: $out"
        [ -z "$(ls -A /tmp/race 2>&1)" ] || fail "the victim's install went into the hostile user's folder"
        rm -f "$W/pause" "$W/race"
    fi
    # The name in the abstract socket space where the victim's Setups of
    # other registries meet, bound first by the hostile user, who listens
    # on it or never does: the victim's Setup passes it by, and does not
    # wait for him.
    if [ -n "$first" ]; then
        for listens in True False; do
            hold /usr/bin/python3 -c "import socket, time
s = socket.socket(socket.AF_UNIX)
s.bind(b'\\0vorlix-install-$victim')
$listens and s.listen(1)
time.sleep(1000)"
            for _ in $(seq 100); do
                grep -q "@vorlix-install-$victim\$" /proc/net/unix && break
                sleep 0.05
            done
            grep -q "@vorlix-install-$victim\$" /proc/net/unix || fail "the hostile user's name was not bound"
            run victim "$mask" "$W/medium/skyferry-setup" --install "$W/medium/bin/Skyferry.tar" TARGETDIR=/tmp/named
            expect_status 0 "the victim's install while the hostile user holds the name (listening: $listens)"
            [[ $out == *Waiting* ]] && fail "the victim's install waited for the hostile user: $out"
            run victim "$mask" "$W/medium/skyferry-setup" --uninstall
            expect_status 0 "the victim's uninstall while the hostile user holds the name (listening: $listens)"
            let_go
        done
    fi
    # A new one in the shared folder is the victim's own: installed there.
    run victim "$mask" "$W/medium/skyferry-setup" --install "$W/medium/bin/Skyferry.tar" TARGETDIR=/tmp/mine
    expect_status 0 "the victim's install into a new folder of /tmp"
    expect_state /tmp/mine "755 $victim" "the victim's new install folder"
    expect_state /tmp/mine/Skyferry "755 $victim" "a folder of the victim's install"
    if [ -n "$first" ]; then
        run victim "$mask" "$W/medium/skyferry-setup" --uninstall
        expect_status 0 "the victim's uninstall from /tmp/mine"
        run victim "$mask" timeout -s TERM 2 "$W/medium/skyferry-setup"
        expect_status 124 "the victim's install browser beside the hostile user's /tmp/VorlixSetup-$victim"
    fi
    [ "$(state /tmp/VorlixSetup-$victim; readlink /tmp/VorlixSetup-$victim; fingerprint "$W/home/hostile"
        fingerprint /tmp/sky)" = "$planted" ] || fail "Setup changed what the hostile user put in /tmp"
done

if [ "$failures" -ne 0 ]; then
    echo "hostile-users: $failures failures"
    exit 1
fi
echo "hostile-users: all passed"
