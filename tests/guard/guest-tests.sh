# The guard tests as the guest runs them (sourced by /init). Each check runs
# the probe and compares its answer: ok (the operation succeeded), deny
# (EPERM), or notdenied (anything but EPERM: the kernel or the file system
# may refuse on its own grounds, as tmpfs on 6.1 refuses user xattrs).
pass=0
fail=0
PROBE=/bin/guard_probe
ALLOWED=/bin/allowed_probe
# A copy of busybox (another inode) keeps its name: busybox picks the applet
# from it.
ABUSYBOX=/opt/allowed/busybox
INI=/etc/dudezadez/Dudezadez.ini
PINS=/sys/fs/bpf/dudezadez
CTL=/bin/dudezadezctl
STATE=/run/dudezadez

check() { # want name command...
    want=$1
    name=$2
    shift 2
    got=$("$@" 2>&1)
    case $want in
    ok) [ "$got" = ok ] ;;
    deny) [ "$got" = EPERM ] ;;
    notdenied) [ -n "$got" ] && [ "$got" != EPERM ] && ! echo "$got" | grep -q guard_probe ;;
    esac
    if [ $? -eq 0 ]; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAIL $name: want $want, got $got"
    fi
}

check_true() { # name command...
    name=$1
    shift
    if "$@"; then pass=$((pass + 1)); else fail=$((fail + 1)); echo "FAIL $name"; fi
}

# Writes the system settings file through an allowed program, as
# dudezadezctl would once the guard protects the file.
write_settings() { # folderList allowedPrograms mode
    $ABUSYBOX mkdir -p /etc/dudezadez
    $ABUSYBOX sh -c "printf '[Dudezadez]\nfolderList=%s\nallowedPrograms=%s\nguardMode=%s\n[Other]\nkept=1\n' '$1' '$2' '$3' > $INI.new"
    $ABUSYBOX mv $INI.new $INI
}

# Runs a command as uid 65534 (busybox's su, from a passwd line of our own).
as_nobody() { # command...
    grep -q '^nobody:' /etc/passwd 2>/dev/null || echo 'nobody:x:65534:65534:nobody:/:/bin/sh' >> /etc/passwd
    su -s /bin/sh nobody -c "$*"
}

DAEMON_PID=
start_daemon() { # extra options...
    : > /tmp/daemon.out
    /bin/dudezadezd "$@" > /tmp/daemon.out 2>> /tmp/daemon.log &
    DAEMON_PID=$!
    i=0
    while ! grep -q ready /tmp/daemon.out; do
        i=$((i + 1))
        if [ $i -gt 600 ] || ! kill -0 $DAEMON_PID 2>/dev/null; then
            echo "FAIL daemon did not start:"
            cat /tmp/daemon.log
            fail=$((fail + 1))
            return 1
        fi
        sleep 0.2
    done
}

# Waits until a create in $1 gives $2 (a change applied), at most 10 s.
wait_for() { # folder want
    i=0
    while [ $i -lt 50 ]; do
        got=$($PROBE create "$1/wait.$i")
        [ "$got" = "$2" ] && return 0
        i=$((i + 1))
        sleep 0.2
    done
    return 1
}

P=/t/prot
OUT=/t/out
SCRATCH=/t/scratch
BIND=/t/bind
MNT=$P/mnt

OPS="read write otrunc truncate create tmpfile linktmp mkdir mknod symlink linkin linkout unlink rmdir rename renamein renameout exchange chmod chown utimes setxattr setacl chattr mount"
# Operations that move or link across the location's mount: there the
# kernel answers EXDEV before any security hook.
CROSS="linktmp linkin linkout renamein renameout exchange"

make_tree() {
    mount -t tmpfs t /t
    mkdir -p $P/sub/deep $OUT $SCRATCH $BIND $MNT /t/empty-prot /t/late
    mount -t tmpfs below $MNT
    mount --bind $P/sub $BIND
    for loc in inside nested outside bind below otherns; do
        d=$(location_dir $loc)
        for who in root nobody allowed; do
            for op in $OPS; do
                tag=$loc.$who.$op
                echo data > $d/f.$tag
                mkdir $d/d.$tag
                echo data > $SCRATCH/src.$tag
                echo data > $SCRATCH/src2.$tag
                echo data > $SCRATCH/src3.$tag
            done
        done
    done
    # Deeper than the walk limit the daemon is started with (64).
    deep=$OUT/deep
    i=0
    while [ $i -lt 70 ]; do deep=$deep/d; i=$((i + 1)); done
    mkdir -p $deep
    shallow=$OUT/shallow/a/b/c
    mkdir -p $shallow
    chown -R 65534:65534 /t
    chmod -R a+rwX /t
    make_far_tree
}

# $FAR is 40 folders below $OUT/lim, 43 up to the root of /t: within the walk
# limit (64). $FAR/m is a bind mount of $OUT/lim, so $FAR/m$FAR_PATH is $FAR
# again, 44 more levels up. Mounted before the daemon starts: it looks
# everything up again at every change of the mount table.
make_far_tree() {
    FAR=$OUT/lim
    FAR_PATH=
    i=0
    while [ $i -lt 40 ]; do FAR=$FAR/x; FAR_PATH=$FAR_PATH/x; i=$((i + 1)); done
    mkdir -p $FAR/m
    mount --bind $OUT/lim $FAR/m
}

location_dir() {
    case $1 in
    inside | otherns) echo $P ;;
    nested) echo $P/sub/deep ;;
    outside) echo $OUT ;;
    bind) echo $BIND/deep ;;
    below) echo $MNT ;;
    esac
}

# The command line for one operation on location loc; empty when the
# operation does not apply there.
op_args() { # op loc tag dir
    op=$1; loc=$2; tag=$3; d=$4
    case $loc in bind | below) case " $CROSS " in *" $op "*) return ;; esac ;; esac
    f=$d/f.$tag
    case $op in
    read | write | otrunc | truncate | unlink | chmod | chown | utimes | setxattr | setacl | chattr) echo "$op $f" ;;
    create | mkdir | mknod | symlink) echo "$op $d/n.$tag" ;;
    tmpfile) echo "tmpfile $d" ;;
    linktmp) echo "linktmp $SCRATCH $d/n.$tag" ;;
    linkin) echo "link $SCRATCH/src.$tag $d/n.$tag" ;;
    linkout) echo "link $f $SCRATCH/n.$tag" ;;
    rmdir) echo "rmdir $d/d.$tag" ;;
    rename) echo "rename $f $d/n.$tag" ;;
    renamein) echo "rename $SCRATCH/src2.$tag $d/n.$tag" ;;
    renameout) echo "rename $f $SCRATCH/n.$tag" ;;
    exchange) echo "exchange $f $SCRATCH/src3.$tag" ;;
    mount) echo "mount $d/d.$tag" ;;
    esac
}

expected() { # op loc who
    op=$1; loc=$2; who=$3
    [ $op = read ] && { echo ok; return; }
    # Mounting needs CAP_SYS_ADMIN: the kernel refuses uid 65534 itself.
    [ $op = mount ] && [ $who = nobody ] && { echo deny; return; }
    # A mount in a namespace of its own whose mounts are not shared changes
    # that namespace's view alone: a sandbox may cover a protected folder.
    [ $op = mount ] && [ $loc = otherns ] && { echo ok; return; }
    if [ $loc = outside ] || [ $who = allowed ]; then
        case $op in setxattr | setacl | chattr) echo notdenied ;; *)
            if [ $who = nobody ]; then echo notdenied; else echo ok; fi ;;
        esac
    else
        echo deny
    fi
}

run_table_rows() {
    for loc in inside nested outside bind below otherns; do
        d=$(location_dir $loc)
        for who in root nobody allowed; do
            case $who in
            root) cmd=$PROBE ;;
            nobody) cmd="$PROBE --uid 65534" ;;
            allowed) cmd=$ALLOWED ;;
            esac
            [ $loc = otherns ] && cmd="$cmd --unshare-mount"
            for op in $OPS; do
                args=$(op_args $op $loc $loc.$who.$op $d)
                [ -z "$args" ] && continue
                check $(expected $op $loc $who) "$op $loc as $who" $cmd $args
            done
        done
    done
}

# Folders that walks have found clean, then moved into protection or listed:
# what the guard remembers of them must not outlive the change. In each case
# root and uid 65534 first change things in the folder, then the folder (or
# a folder above it) is changed by an allowed program or the list, then the
# same changes where the folder is now are denied.
CACHE_CASES="renamed ancestor listed recreated exchanged"
CACHE_OPS="create write mkdir"

cache_ops() { # want tag folder
    for who in root nobody; do
        cmd=$PROBE
        [ $who = nobody ] && cmd="$PROBE --uid 65534"
        for op in $CACHE_OPS; do
            case $op in
            write) target=$3/file ;;
            *) target=$3/$op.$2.$who ;;
            esac
            check $1 "$op $2 as $who" $cmd $op $target
        done
    done
}

# The folder the case starts from, made open to everyone.
cache_folder() { # case
    case $1 in
    ancestor) folder=/t/cache/$1/a/b ;;
    *) folder=/t/cache/$1 ;;
    esac
    mkdir -p $folder
    echo data > $folder/file
    chmod -R a+rwX /t/cache
    echo $folder
}

# Makes the case's change as an allowed program (or in the list) and prints
# where the folder's contents are now.
cache_change() { # case folder
    case $1 in
    renamed)
        [ "$($ALLOWED rename $2 $P/cache-renamed)" = ok ] && echo $P/cache-renamed ;;
    ancestor)
        [ "$($ALLOWED rename /t/cache/ancestor/a $P/cache-ancestor)" = ok ] && echo $P/cache-ancestor/b ;;
    listed)
        write_settings "$P;/t/empty-prot;$2;" "$ALLOWED;$ABUSYBOX;" enforce
        wait_for $2 EPERM && echo $2 ;;
    recreated)
        # Gone, and a new folder (which may get the old one's inode number)
        # made inside a protected one.
        $ABUSYBOX rm -rf $2 && $ABUSYBOX mkdir $P/cache-recreated \
            && $ABUSYBOX sh -c "echo data > $P/cache-recreated/file" \
            && $ABUSYBOX chmod -R a+rwX $P/cache-recreated && echo $P/cache-recreated ;;
    exchanged)
        $ABUSYBOX mkdir -p $P/sub/cache-other
        [ "$($ALLOWED exchange $2 $P/sub/cache-other)" = ok ] && echo $P/sub/cache-other ;;
    esac
}

run_cache_rows() {
    for case in $CACHE_CASES; do
        folder=$(cache_folder $case)
        cache_ops ok $case-before $folder
        # Twice: the second time from what the first left remembered.
        cache_ops ok $case-again $folder
        now=$(cache_change $case $folder)
        if [ -z "$now" ]; then
            fail=$((fail + 1))
            echo "FAIL cache case $case: the change itself failed"
            continue
        fi
        cache_ops deny $case-after $now
    done
    check ok "exchanged: the folder that came out is free" $PROBE create /t/cache/exchanged/out
    # Back to the list the rest of the table expects.
    write_settings "$P;/t/empty-prot;" "$ALLOWED;$ABUSYBOX;" enforce
    check_true "the listed folder is free again" wait_for /t/cache/listed ok

    # A folder remembered as clean still counts its levels: seen again
    # through a bind mount that puts it past the walk limit, it is denied.
    check ok "create 43 folders deep" $PROBE create $FAR/first
    check ok "again, from what the walk remembered" $PROBE create $FAR/again
    check deny "the same folder through a bind mount, past the walk limit" $PROBE create $FAR/m$FAR_PATH/far
    check ok "where it is, still" $PROBE create $FAR/still
}

run_table() {
    make_tree
    write_settings "$P;/t/empty-prot;" "$ALLOWED;$ABUSYBOX;" enforce
    start_daemon --walk-limit 64 || return
    echo "daemon up"
    run_table_rows
    echo "table done: pass=$pass fail=$fail"
    run_cache_rows
    echo "cache rows done: pass=$pass fail=$fail"
    run_follow_rows
    echo "follow rows done: pass=$pass fail=$fail"
    run_bad_list_rows
    echo "bad list rows done: pass=$pass fail=$fail"

    # The protected folders themselves.
    check deny "rename a protected folder" $PROBE rename $P /t/moved
    check deny "remove an empty protected folder" $PROBE rmdir /t/empty-prot
    check deny "mount over a protected folder" $PROBE mount $P
    check ok "rename its parent's sibling" $PROBE rename $OUT/shallow $OUT/shallow2

    # Depth: a walk that reaches the limit denies, a short one does not.
    check deny "create deeper than the walk limit" $PROBE create $deep/x
    check ok "an allowed program creates there" $ALLOWED create $deep/y
    check ok "create well within the walk limit" $PROBE create $OUT/shallow2/a/b/c/x

    # An allowed process cannot be traced or written by one that is not.
    $ALLOWED sleep 60 > /tmp/sleeper &
    sleep 0.5
    sleeper=$(cat /tmp/sleeper)
    check deny "ptrace an allowed process" $PROBE ptrace $sleeper
    check ok "an allowed process traces another" $ALLOWED ptrace $sleeper
    kill $sleeper 2>/dev/null

    # The guard's own files.
    check deny "write the system settings file" $PROBE write $INI
    check deny "remove the system settings file" $PROBE unlink $INI
    check deny "remove a pin" $PROBE unlink $PINS/maps/settings
    check deny "unmount a file system below a protected folder" $PROBE umount $MNT
    check deny "unmount the bpffs that holds the pins" $PROBE umount /sys/fs/bpf
    objects=$($PROBE bpf-objects)
    check_true "the guard's BPF objects are not had by id ($objects)" \
        sh -c "echo '$objects' | grep -q 'denied=[1-9]'"
    # The daemon's alone: an allowed program does not have them either.
    objects=$($ALLOWED bpf-objects)
    check_true "nor does an allowed program ($objects)" sh -c "echo '$objects' | grep -q 'denied=[1-9]'"

    # Events: the denial above is in the log with its absolute path.
    check_true "event names the path" grep -q "denied create $P/n.inside.root.create" /tmp/daemon.log

    # What dudezadezctl shows of the running guard, to root and to others.
    $CTL --system guard status > /tmp/status.out 2>&1
    check_true "guard status exits 0 while it runs" [ $? -eq 0 ]
    check_true "guard status: running" grep -q "^dudezadezd: running (pid $DAEMON_PID)" /tmp/status.out
    check_true "guard status: mode" grep -q "^mode: enforce" /tmp/status.out
    check_true "guard status: the BPF LSM" grep -q "^kernel BPF LSM: active" /tmp/status.out
    check_true "guard status: folders" grep -q "^folders in force: 2" /tmp/status.out
    check_true "guard status: programs" grep -q "^allowed programs: 2" /tmp/status.out
    check_true "guard status: denials counted" grep -q "^since the start: [1-9][0-9]* denied" /tmp/status.out
    as_nobody $CTL --system events > /tmp/events.out 2>&1
    # The probe has long ended when the daemon takes the event: its
    # executable comes from what the kernel recorded.
    check_true "events shows the probe's denial to uid 65534" \
        grep -q "denied create $P/n.inside.root.create: pid [0-9]* uid 0 /bin/guard_probe (guard_probe)" \
        /tmp/events.out
    $CTL --system events --json > /tmp/events.json 2>&1
    check_true "events --json" grep -q "\"path\": \"$P/n.inside.root.create\", \"denied\": true" /tmp/events.json
    check deny "forge an event" $PROBE write $STATE/events
    check deny "erase the status" $PROBE unlink $STATE/status
    # dudezadezctl changes the system file the guard protects through the
    # system writer.
    check_true "dudezadezctl edits the protected list" $CTL --system add --missing /t/via-ctl
    check_true "its change is in the file" grep -q "/t/via-ctl;" $INI

    # A new folder in the file is protected without a restart.
    write_settings "$P;/t/empty-prot;/t/late;" "$ALLOWED;$ABUSYBOX;" enforce
    check_true "list change applies live" wait_for /t/late EPERM
    # Everything else in the file is kept by the writers; the daemon only reads.
    check_true "other sections kept" grep -q '^kept=1' $INI

    # Audit records and does not deny.
    write_settings "$P;/t/empty-prot;/t/late;" "$ALLOWED;$ABUSYBOX;" audit
    check_true "audit mode applies live" wait_for $P ok
    check ok "audit lets a write through" $PROBE create $P/audited
    sleep 1
    check_true "audit records the operation" grep -q "audit: would deny create $P/audited" /tmp/daemon.log
    write_settings "$P;/t/empty-prot;/t/late;" "$ALLOWED;$ABUSYBOX;" enforce
    check_true "enforce again" wait_for $P EPERM

    # kill -9 leaves protection in force; a new daemon takes it over.
    kill -9 $DAEMON_PID
    wait $DAEMON_PID 2>/dev/null
    check deny "protection survives kill -9" $PROBE create $P/after-kill
    # A folder taken off the list while no daemon runs stays protected until
    # the next one reads the maps it takes over.
    write_settings "$P;/t/empty-prot;" "$ALLOWED;$ABUSYBOX;" enforce
    check deny "no daemon: the pinned maps still hold the old list" $PROBE create /t/late/while-down
    start_daemon --walk-limit 64 || return
    check_true "restart takes over" grep -q "taking over" /tmp/daemon.log
    check deny "protection after the takeover" $PROBE create $P/after-restart
    check ok "the takeover drops what the list no longer has" $PROBE create /t/late/after-restart
    check_true "one generation of links is left" [ "$(ls -d $PINS/links-* | wc -l)" = 1 ]

    run_borrow_cases
    run_root_cases

    # A clean stop through dudezadezctl removes protection and says so.
    as_nobody $CTL --system guard off > /tmp/off.out 2>&1
    check_true "guard off needs root" [ $? -eq 3 ]
    check deny "protection stays after a refused guard off" $PROBE create $P/after-refused-off
    $CTL --system guard off > /tmp/off.out 2>&1
    off=$?
    check_true "guard off exits 0 ($(cat /tmp/off.out))" [ $off -eq 0 ]
    # Stopped all the same when guard off failed, so that the rest can run.
    [ $off -eq 0 ] || kill -TERM $DAEMON_PID
    wait $DAEMON_PID
    check_true "clean stop exits 0" [ $? -eq 0 ]
    check ok "protection removed by stop" $PROBE create $P/after-stop
    check_true "pins removed" [ ! -e $PINS ]
    check_true "status removed" [ ! -e $STATE/status ]
    check_true "stop is recorded" grep -q "stopped by signal 15" /tmp/daemon.log
    $CTL --system guard status > /tmp/status.out 2>&1
    check_true "guard status exits 3 once it is stopped" [ $? -eq 3 ]

    echo "--- daemon log (last lines)"
    tail -n 15 /tmp/daemon.log
}

# Booted with an lsm= list without bpf: the daemon refuses and says how.
run_refuse() {
    mkdir -p /t
    mount -t tmpfs t /t
    mkdir -p /t/prot
    write_settings "/t/prot;" "" enforce
    /bin/dudezadezd > /tmp/daemon.out 2> /tmp/daemon.log
    status=$?
    check_true "refuses with status 3" [ $status -eq 3 ]
    check_true "says the BPF LSM is not active" grep -q "BPF LSM is not active" /tmp/daemon.log
    check_true "says how to enable it" grep -q "lsm=" /tmp/daemon.log
    check ok "nothing is protected" $PROBE create /t/prot/x
    cat /tmp/daemon.log
}

# ---- Protection follows the folder, and bad lists fail closed -------------
# A folder in force stays in force when its path stops leading to it, and a
# list the guard cannot put in force whole, or an entry it must not protect,
# is refused with a message. Each case performs the way past the guard, as
# root and as uid 65534 where it applies.

# Waits until the daemon's log has a line holding text, at most 10 s.
wait_log() { # text
    i=0
    while [ $i -lt 50 ]; do
        grep -qF "$1" /tmp/daemon.log && return 0
        i=$((i + 1))
        sleep 0.2
    done
    return 1
}

# Puts a settings file made elsewhere in place, through an allowed program.
install_settings() { # file
    $ABUSYBOX cp "$1" $INI.new
    $ABUSYBOX mv $INI.new $INI
}

FOLLOW=/t/follow
follow_list() { # more entries
    write_settings "$P;/t/empty-prot;$1" "$ALLOWED;$ABUSYBOX;" enforce
}

run_follow_rows() {
    mkdir -p $FOLLOW/anc/a/p $FOLLOW/cover/a/p $FOLLOW/lazy $FOLLOW/link-a $FOLLOW/link-b $FOLLOW/home/u/data
    mount -t tmpfs lazy $FOLLOW/lazy
    mkdir -p $FOLLOW/lazy/p
    ln -s $FOLLOW/link-a $FOLLOW/link
    chown -R 65534:65534 $FOLLOW
    chmod -R a+rwX $FOLLOW
    follow_list "$FOLLOW/anc/a/p;$FOLLOW/cover/a/p;$FOLLOW/lazy/p;$FOLLOW/link;$FOLLOW/home/u/data;"
    check_true "follow: the list is in force" wait_for $FOLLOW/home/u/data EPERM

    # The owner of a folder above a protected one renames it.
    check ok "follow: uid 65534 renames a folder above a protected one" \
        $PROBE --uid 65534 rename $FOLLOW/anc/a $FOLLOW/anc/b
    check_true "follow: the log says where the renamed folder is" \
        wait_log "$FOLLOW/anc/a/p now leads nowhere (No such file or directory), not to the folder it was listed for, which stays protected at $FOLLOW/anc/b/p"
    check deny "follow: the renamed folder as uid 65534" $PROBE --uid 65534 create $FOLLOW/anc/b/p/x
    check deny "follow: the renamed folder as root" $PROBE create $FOLLOW/anc/b/p/x
    $CTL --system guard status > /tmp/status.out 2>&1
    check_true "follow: guard status says where the folder is" \
        grep -qF "$FOLLOW/anc/a/p now leads nowhere" /tmp/status.out

    # Root mounts over a folder above a protected one, holding it open.
    exec 7<$FOLLOW/cover/a/p
    check ok "follow: root mounts over a folder above a protected one" $PROBE mount $FOLLOW/cover
    check_true "follow: the log says the covered folder is out of reach" \
        wait_log "$FOLLOW/cover/a/p now leads nowhere (No such file or directory), not to the folder it was listed for, which stays protected out of reach"
    check deny "follow: the covered folder through a descriptor" $PROBE create /proc/$$/fd/7/x
    exec 7<&-
    umount $FOLLOW/cover

    # Root unmounts the file system that holds a protected folder lazily,
    # holding the folder open.
    exec 8<$FOLLOW/lazy/p
    check ok "follow: umount -l of the file system holding a protected folder" $PROBE umount $FOLLOW/lazy
    check_true "follow: the log says the detached folder is out of reach" \
        wait_log "$FOLLOW/lazy/p now leads nowhere (No such file or directory), not to the folder it was listed for, which stays protected out of reach"
    check deny "follow: the detached folder through a descriptor" $PROBE create /proc/$$/fd/8/x
    exec 8<&-

    # The owner of a listed link points it elsewhere.
    as_nobody "ln -sfn $FOLLOW/link-b $FOLLOW/link"
    check_true "follow: the log reports the re-pointed link" \
        wait_log "$FOLLOW/link now leads to $FOLLOW/link-b, a link to $FOLLOW/link-b, not to the folder it was listed for, which stays protected at $FOLLOW/link-a"
    check deny "follow: the link's folder as uid 65534" $PROBE --uid 65534 create $FOLLOW/link-a/x
    check ok "follow: the link's new target is not chosen by its owner" $PROBE --uid 65534 create $FOLLOW/link-b/x

    # Another mount namespace covers a folder above a protected one, as
    # systemd's ProtectHome= does: allowed, and here nothing changes.
    check_true "follow: a mount over /home's stand-in in a namespace of its own" \
        unshare -m sh -c "mount -t tmpfs home $FOLLOW/home && [ ! -e $FOLLOW/home/u ]"
    check deny "follow: the folder stays protected" $PROBE create $FOLLOW/home/u/data/x
    # A namespace whose mounts are peers of the daemon's: what it mounts
    # would show there too, so a protected folder is not covered from it.
    mount --make-rshared /t
    check deny "follow: a mount over a protected folder from a namespace sharing the daemon's mounts" \
        unshare -m --propagation shared $PROBE mount $FOLLOW/home/u/data
    check ok "follow: the same from a namespace of its own" \
        unshare -m --propagation private $PROBE mount $FOLLOW/home/u/data
    mount --make-rprivate /t

    # dudezadezctl run with the folder in the user's list too: bwrap drops
    # its old root, which the guard must let it do. bwrap cannot pivot away
    # from the initramfs itself, so it runs in a chroot on a tmpfs that has
    # what it needs bound in (not the table's mount below $P: see run_table).
    if [ -x /usr/bin/bwrap ]; then
        mkdir -p /tmp/ucfg /newroot
        mount -t tmpfs newroot /newroot
        for d in bin lib lib64 usr etc opt tmp dev t/follow; do
            [ -d /$d ] || continue
            mkdir -p /newroot/$d
            mount -o rbind /$d /newroot/$d
        done
        mkdir -p /newroot/proc /newroot/run
        mount -t proc proc /newroot/proc
        XDG_CONFIG_HOME=/tmp/ucfg $CTL add $FOLLOW/home/u/data > /dev/null 2>&1
        XDG_CONFIG_HOME=/tmp/ucfg chroot /newroot $CTL run -- \
            /bin/sh -c "echo ran > /tmp/ran; echo x > $FOLLOW/home/u/data/y" > /tmp/run.out 2>&1
        umount -l /newroot
        check_true "follow: run starts its command with a folder in both lists ($(cat /tmp/run.out))" \
            grep -q ran /tmp/ran
        check_true "follow: and the folder is not written" [ ! -e $FOLLOW/home/u/data/y ]
    else
        fail=$((fail + 1))
        echo "FAIL follow: no bwrap in the guest"
    fi

    # Root moves /etc away and puts a new, empty settings file at its path.
    mv /etc /etc.real
    mkdir -p /etc/dudezadez
    printf '[Dudezadez]\nfolderList=\n' > $INI
    check_true "follow: the log says the new settings file is not read" \
        wait_log "is not read"
    check deny "follow: the list stays in force" $PROBE create $P/after-etc-moved
    rm -rf /etc
    mv /etc.real /etc
    follow_list ""
    check_true "follow: the list is back" wait_for $FOLLOW/home/u/data ok
}

run_bad_list_rows() {
    mkdir -p /t/bad/rel /t/bad/late
    chmod -R a+rwX /t/bad
    # Entries the guard must not protect, each refused with a message: a
    # relative path (looked up from the daemon's working folder, /), the
    # root folder, the system's own folders, a pseudo-file system's folder.
    write_settings "$P;/t/empty-prot;t/bad/rel;/;/proc;/sys;/sys/fs/bpf;/dev;/run;/sys/kernel;" "$ALLOWED;$ABUSYBOX;" enforce
    check_true "bad list: a relative entry is refused" wait_log "t/bad/rel: not an absolute path; refused"
    for entry in /proc /sys /sys/fs/bpf /dev /run; do
        check_true "bad list: $entry is refused" grep -qF "left out: $entry: $entry is one of the system's own folders" /tmp/daemon.log
    done
    check_true "bad list: / is refused" grep -qF "left out: /: / is the root folder" /tmp/daemon.log
    check_true "bad list: a pseudo-file system's folder is refused" \
        grep -qF "left out: /sys/kernel: a folder of the pseudo-file system sysfs" /tmp/daemon.log
    check ok "bad list: the relative entry protects nothing, as uid 65534" $PROBE --uid 65534 create /t/bad/rel/x
    check ok "bad list: / protects nothing" $PROBE create /t/out/after-root-listed
    check ok "bad list: /run protects nothing" $PROBE create /run/after-run-listed
    check deny "bad list: the rest of the list is in force" $PROBE create $P/after-bad-entries

    # A path far longer than any file name: its log line is cut.
    awk -v p="$P" -v a="$ALLOWED;$ABUSYBOX;" 'BEGIN {
        printf "[Dudezadez]\nfolderList=%s;/t/empty-prot;/t/bad", p
        for (i = 0; i < 3000; i++) printf "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        printf ";\nallowedPrograms=%s\n", a }' > /tmp/long.ini
    install_settings /tmp/long.ini
    check_true "bad list: the too-long entry is left out" wait_log "File name too long"
    check_true "bad list: no log line is longer than 4 KB" \
        sh -c "[ \$(awk 'length > 4200' /tmp/daemon.log | wc -l) -eq 0 ]"

    # One count of allowed programs, in the log and in the status.
    write_settings "$P;/t/empty-prot;" "$ALLOWED;$ABUSYBOX;" enforce
    check_true "bad list: the log counts the allowed programs listed" wait_log "2 folders, 2 allowed programs"
    $CTL --system guard status > /tmp/status.out 2>&1
    check_true "bad list: guard status counts the same" grep -q "^allowed programs: 2" /tmp/status.out

    # A list longer than the guard can keep in force: refused whole, the
    # last one stays in force, and the log and the status say so.
    awk -v a="$ALLOWED;$ABUSYBOX;" 'BEGIN {
        printf "[Dudezadez]\nfolderList=/t/bad/late;"
        for (i = 0; i < 65000; i++) printf "/t/bad/many/%d;", i
        printf "\nallowedPrograms=%s\n", a }' > /tmp/many.ini
    install_settings /tmp/many.ini
    check_true "bad list: a list over the limit is refused" \
        wait_log "65001 folders listed, more than the 65000 the guard can keep in force"
    check deny "bad list: the last list stays in force" $PROBE create $P/after-too-long
    check ok "bad list: nothing of the refused list is in force" $PROBE create /t/bad/late/x
    $CTL --system guard status > /tmp/status.out 2>&1
    check_true "bad list: guard status says the list is refused" grep -q "^note: 65001 folders listed" /tmp/status.out
    write_settings "$P;/t/empty-prot;" "$ALLOWED;$ABUSYBOX;" enforce
    sleep 1
    $CTL --system guard status > /tmp/status.out 2>&1
    check_true "bad list: a list within the limit is in force again" sh -c "! grep -q '^note:' /tmp/status.out"

    # io_uring: the event names the program that submitted the request.
    check deny "bad list: a create through io_uring" $PROBE uring-create $P/uring
    check_true "bad list: its event names the submitting program" \
        wait_log "denied create $P/uring: pid"
    check_true "bad list: not the io_uring worker" \
        grep -q "denied create $P/uring: pid [0-9]* uid 0 /bin/guard_probe (guard_probe)" /tmp/daemon.log
}

# ---- Being allowed cannot be borrowed ---------------------------------------
# Each case is a way a process that is not allowed could act with an allowed
# program's right; each got through before the guard closed it.
WRITER=/usr/libexec/dudezadez/dudezadez-system-writer
PRELOAD=/bin/guard_preload.so

run_borrow_cases() {
    # dudezadezctl is an ordinary program: a settings file that is a link
    # into a protected folder leads it nowhere its caller could not go.
    as_nobody "mkdir -p /tmp/w && ln -sf $P/deputy.ini /tmp/w/Dudezadez.ini && WINDIR=/tmp/w $CTL add --missing /hello" \
        > /tmp/deputy.out 2>&1
    check_true "dudezadezctl led by uid 65534 through a link makes nothing in a protected folder" \
        sh -c "! ls $P | grep -q deputy"
    as_nobody "LD_PRELOAD=$PRELOAD GUARD_PRELOAD_TARGET=$P/preloaded $CTL --version" > /dev/null 2>&1
    check_true "a library uid 65534 preloads into dudezadezctl makes nothing there" [ ! -e $P/preloaded ]
    LD_PRELOAD=$PRELOAD GUARD_PRELOAD_TARGET=/etc/dudezadez/preloaded $WRITER --system remove /nowhere \
        > /dev/null 2>&1
    check_true "the system writer, a secure exec, leaves a preloaded library out" [ ! -e /etc/dudezadez/preloaded ]
    LD_PRELOAD=$PRELOAD GUARD_PRELOAD_TARGET=/tmp/preload-works $CTL --version > /dev/null 2>&1
    check_true "(the library loads into a program that is not allowed)" [ -e /tmp/preload-works ]
    check_true "an allowed program runs as a secure exec" [ "$($ALLOWED secure)" = secure ]
    check_true "another one does not" [ "$($PROBE secure)" = plain ]

    # An allowed program started where another process can act for it.
    check deny "an allowed program traced from before its exec, by root" $PROBE traceme-exec $ALLOWED create $P/traced.root
    check deny "the same by uid 65534" $PROBE --uid 65534 traceme-exec $ALLOWED create $P/traced.nobody
    check deny "an allowed program sharing its file-system context" $PROBE sharefs-exec $ALLOWED create $P/sharefs
    check deny "an allowed program under a seccomp listener" $PROBE --uid 65534 listened-exec $ALLOWED create $P/listened
    check deny "an allowed program in uid 65534's own user namespace" \
        $PROBE --uid 65534 --unshare-user exec $ALLOWED create $P/userns
    check ok "the same program started plainly" $PROBE exec $ALLOWED create $P/plain
    check deny "an allowed program asks its parent to trace it" $ALLOWED traceme
    check ok "(one that is not allowed may)" $PROBE traceme

    # Each right in its place: the daemon's pins and state are its own.
    check deny "an allowed program forges an event" $ALLOWED write $STATE/events
    check deny "an allowed program removes a pin" $ALLOWED unlink $PINS/maps/settings
    check ok "an allowed program edits the settings file" $ALLOWED write $INI
}

# ---- Root, held where the hooks see it ---------------------------------------
run_root_cases() {
    # Allowed programs and the guard's own files are not written in place.
    check deny "write an allowed program in place" $PROBE write $ALLOWED
    check deny "write the system writer in place" $PROBE write $WRITER
    check deny "truncate the system writer" $PROBE truncate $WRITER
    # ... but replaced by a rename, the new file allowed after the next pass.
    cp $PROBE /opt/allowed/probe.new
    check ok "replace an allowed program by a rename" $PROBE rename /opt/allowed/probe.new $ALLOWED
    i=0
    while [ $i -lt 50 ] && [ "$($ALLOWED create $P/replaced.$i)" != ok ]; do i=$((i + 1)); sleep 0.2; done
    check_true "the new file is allowed after the daemon's next pass" [ $i -lt 50 ]
    check_true "the replacement is logged" grep -q "allowed program replaced: $ALLOWED" /tmp/daemon.log

    # The loader's preload list, which it reads even for a secure exec.
    echo /bin/guard_preload.so > /etc/preload.src
    check deny "create /etc/ld.so.preload" $PROBE create /etc/ld.so.preload
    check deny "rename a file to /etc/ld.so.preload" $PROBE rename /etc/preload.src /etc/ld.so.preload
    check deny "link /etc/ld.so.preload" $PROBE symlink /etc/ld.so.preload
    check ok "another name in /etc" $PROBE create /etc/ld.so.preload.not

    # The bpffs that holds the pins, and /sys above it, stay mounted in the
    # daemon's mount namespace; another namespace's copies are its own.
    check deny "unmount /sys lazily" $PROBE umount /sys
    check ok "unmount /sys in a mount namespace of its own" $PROBE --unshare-mount umount /sys
    check deny "protection holds after all that" $PROBE create $P/after-umount
    run_device_cases
}

# A file system on a loop device, with a protected folder in it: its block
# device is not opened for writing, and another one is.
run_device_cases() {
    for name in $(cat /modules/order); do
        [ -e /modules/$name.ko ] && insmod /modules/$name.ko
    done
    dd if=/dev/zero of=/tmp/disk.img bs=1M count=4 2> /dev/null
    dd if=/dev/zero of=/tmp/other.img bs=1M count=1 2> /dev/null
    disk=$(losetup -f)
    losetup $disk /tmp/disk.img
    other=$(losetup -f)
    losetup $other /tmp/other.img
    mke2fs -q $disk > /tmp/mke2fs.out 2>&1
    mkdir -p /t/disk
    if ! mount -t ext4 $disk /t/disk > /tmp/mount.out 2>&1; then
        fail=$((fail + 1))
        echo "FAIL a file system on a loop device ($disk, $other) cannot be mounted:"
        cat /tmp/mke2fs.out /tmp/mount.out
        grep -E 'ext|loop' /proc/filesystems /proc/devices | tr '\n' ' '
        return
    fi
    mkdir -p /t/disk/prot
    write_settings "$P;/t/empty-prot;/t/disk/prot;" "$ALLOWED;$ABUSYBOX;" enforce
    check_true "a folder on the loop device is protected" wait_for /t/disk/prot EPERM
    check deny "open the block device under a protected folder for writing" $PROBE write $disk
    check ok "read it" $PROBE read $disk
    # Writing at the end of a device fails on its own (ENOSPC): opened all the same.
    check notdenied "write another block device" $PROBE write $other
    check notdenied "an allowed program writes it" $ALLOWED write $disk
}
