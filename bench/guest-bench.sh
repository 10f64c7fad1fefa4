# The guard's benchmark as the guest runs it, sourced by /init after the
# tests' helpers (check, the probe's paths, pass and fail). Every figure is
# printed as "BENCH name value" for the host to read from the console; a
# step that goes wrong counts as a failure, so a broken run is never a result.
#
# Kernel command line: benchrounds= (guard on and off, each once a round),
# benchfiles= (files a workload run makes), benchloads= (daemon starts with
# and without the long list), benchchanges= (list changes timed).
OPS=/bin/guest_file_ops
AOPS=/opt/allowed/guest_file_ops
DAEMON=/bin/dudezadezd
BT=/t
# Depths counted from the file system's root: the guard walks up from the
# file to it (and on through the mounts above).
OUTSIDE=$BT/o1/o2/o3/o4/o5/o6/o7/o8/o9/o10
SHALLOW=$BT/s1
PROTECTED=$BT/p1
INSIDE=$PROTECTED/p2/p3/p4/p5/p6/p7/p8/p9/p10
LONG_LIST=/tmp/list-10000
SHORT="$PROTECTED;"

bench_fail() {
    fail=$((fail + 1))
    echo "FAIL $*"
}

# folders-file (or -) and extra folders; the allowed copy writes, since the
# running guard protects the file from everything else.
bench_settings() {
    $AOPS write-settings $INI "$1" "$2" "$AOPS;" > /dev/null || bench_fail "cannot write the settings"
}

# Starts the daemon and waits for "ready"; sets started_ms and daemon_pid.
bench_start() {
    started=$($OPS start $DAEMON 2>> /tmp/daemon.log) || { bench_fail "the daemon did not start"; tail -n 5 /tmp/daemon.log; return 1; }
    started_ms=${started% *}
    daemon_pid=${started#* }
}

# The daemon's own time from reading the settings to the maps written, from
# its last "in force" line.
bench_applied() {
    sed -n 's/.*in force:.* applied in \([0-9.]*\) ms.*/\1/p' /tmp/daemon.log | tail -n 1
}

bench_stop() {
    $OPS stop $daemon_pid || bench_fail "the daemon did not stop"
}

# The floor's state: LSM programs that allow everything at once on the
# hooks the file work goes through, and the same work outside.
bench_empty_hooks() {
    /bin/guest_empty_hooks /bin/empty_hooks.bpf.o > /tmp/empty-hooks.out 2>&1 &
    hooks_pid=$!
    n=0
    until grep -q ready /tmp/empty-hooks.out; do
        n=$((n + 1))
        if [ $n -gt 300 ] || ! kill -0 $hooks_pid 2> /dev/null; then
            bench_fail "the empty LSM programs did not attach: $(cat /tmp/empty-hooks.out)"
            return 1
        fi
        sleep 0.1
    done
    ms=$($OPS files $OUTSIDE $files) && echo "BENCH files-outside-empty $ms" || bench_fail "files outside, empty programs"
    kill $hooks_pid
    wait $hooks_pid
}

# One state of one round: the two workloads, each by its own process; the
# second is the allowed copy, which may change the protected folder.
bench_workloads() { # on|off
    check $([ $1 = on ] && echo deny || echo ok) "guard $1 in this round" $PROBE create $PROTECTED/state-check
    rm -f $PROTECTED/state-check
    ms=$($OPS files $OUTSIDE $files) && echo "BENCH files-outside-$1 $ms" || bench_fail "files outside"
    ms=$($AOPS files $INSIDE $files) && echo "BENCH files-inside-$1 $ms" || bench_fail "files inside"
    ms=$($OPS files $SHALLOW $files) && echo "BENCH files-shallow-$1 $ms" || bench_fail "files 1 deep"
}

run_bench() {
    rounds=9 files=4000 loads=5 changes=7
    for word in $(cat /proc/cmdline); do
        case $word in
        benchrounds=*) rounds=${word#*=} ;;
        benchfiles=*) files=${word#*=} ;;
        benchloads=*) loads=${word#*=} ;;
        benchchanges=*) changes=${word#*=} ;;
        esac
    done
    mount -t tmpfs t /t
    mount -t tmpfs home /home 2> /dev/null || { mkdir -p /home && mount -t tmpfs home /home; }
    mkdir -p $OUTSIDE $SHALLOW $INSIDE /etc/dudezadez
    echo "BENCH kernel $(uname -r)"
    echo "BENCH setting rounds=$rounds files=$files loads=$loads changes=$changes"
    $OPS make-folders "" 10000 $LONG_LIST || { bench_fail "cannot make the folders"; return; }
    echo "BENCH resolve-10000 $($OPS resolve $LONG_LIST)"

    # Guard on and off in turns, the order swapped every round so that a
    # drift of the emulator's speed falls on both alike.
    bench_settings - "$SHORT"
    r=1
    while [ $r -le $rounds ]; do
        if [ $((r % 2)) = 1 ]; then order="off empty on"; else order="on empty off"; fi
        for state in $order; do
            if [ $state = on ]; then
                bench_start || return
                bench_workloads on
                bench_stop
            elif [ $state = empty ]; then
                bench_empty_hooks || return
            else
                bench_workloads off
            fi
        done
        echo "bench: round $r of $rounds done"
        r=$((r + 1))
    done

    # Where the time goes: each guard program's own time a call, from the
    # kernel's BPF statistics (off in the timed rounds: they cost time too),
    # three runs at each depth in turn.
    echo 1 > /proc/sys/kernel/bpf_stats_enabled
    bench_start || return
    for where in deep:$OUTSIDE shallow:$SHALLOW deep:$OUTSIDE shallow:$SHALLOW deep:$OUTSIDE shallow:$SHALLOW; do
        $AOPS hook-costs guard_ $OPS ${where#*:} $files > /tmp/hooks || bench_fail "hook costs ${where%%:*}"
        while read -r name calls ns; do
            echo "BENCH hook-${where%%:*}-$name $ns"
            echo "BENCH calls-${where%%:*}-$name $calls"
        done < /tmp/hooks
    done
    echo 0 > /proc/sys/kernel/bpf_stats_enabled
    # What the daemon itself spends meanwhile, re-reading its short list.
    echo "BENCH cpu-idle-short $($OPS cpu $daemon_pid 5000)"
    bench_stop

    # Start to ready with the guard's own files only, then with 10,000
    # folders: the difference is what loading the list costs.
    i=1
    while [ $i -le $loads ]; do
        bench_settings - ""
        bench_start || return
        echo "BENCH load-empty $started_ms"
        echo "BENCH apply-empty $(bench_applied)"
        echo "BENCH rss-empty $($OPS rss $daemon_pid)"
        bench_stop
        # The least the daemon's lookup of them can cost, just before.
        echo "BENCH stat-10000 $($OPS stat $LONG_LIST)"
        bench_settings $LONG_LIST "$SHORT"
        bench_start || return
        echo "BENCH load-10000 $started_ms"
        echo "BENCH apply-10000 $(bench_applied)"
        grep "in force:.* applied in" /tmp/daemon.log | tail -n 1 | sed "s/^/bench: load-10000: /"
        echo "BENCH rss-10000 $($OPS rss $daemon_pid)"
        check deny "the last of 10,000 folders is protected" $PROBE create "$(tail -c 200 $LONG_LIST | tr ';' '\n' | grep . | tail -n 1)/x"
        [ $i -lt $loads ] && bench_stop
        i=$((i + 1))
    done

    # Still running with 10,000 folders: what it holds and spends once
    # settled, re-reading the list every few seconds.
    echo "BENCH cpu-idle-10000 $($OPS cpu $daemon_pid 10000)"
    echo "BENCH rss-10000-settled $($OPS rss $daemon_pid)"

    # A folder added to the long list, then to the short one: from the
    # rename of the file to the first change there (a chmod) that is denied.
    for list in 10000 short; do
        i=1
        while [ $i -le $changes ]; do
            late=$BT/late-$list-$i
            mkdir -p $late
            if [ $list = short ]; then from=-; else from=$LONG_LIST; fi
            if ms=$($OPS latency $AOPS $INI $from "$SHORT$late;" "$AOPS;" $late); then
                echo "BENCH change-$list ${ms% *}"
                echo "BENCH probe-step-change-$list ${ms#* }"
            else
                bench_fail "change $i to the $list list"
            fi
            sleep 3
            echo "BENCH apply-change-$list $(bench_applied)"
            i=$((i + 1))
        done
        # The daemon's own account of each pass, for where the time went.
        grep "in force:.* applied in" /tmp/daemon.log | tail -n $changes | sed "s/^/bench: change-$list: /"
        [ $list = 10000 ] && bench_settings - "$SHORT" && sleep 5
    done
    bench_stop
    echo "--- daemon log (last lines)"
    tail -n 8 /tmp/daemon.log
}
