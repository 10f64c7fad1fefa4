# Sourced by the scripts that show the program on a private X server.

xvfb_pid=
program_pid=

# end_run: ends the program and the X server, if started, and removes the
# run's folder $work. The scripts run it on exit: trap end_run EXIT.
end_run() {
    for pid in $program_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}

#
# start_xvfb WORK_DIR NAME: starts Xvfb on a free display (Xvfb picks it and
# writes its number to fd 3 once it is ready), sets xvfb_pid and display
# (":N"), or prints why it could not and exits. NAME prefixes the message.
start_xvfb() {
    local work=$1 name=$2
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do
        grep -q . "$work/display" 2>/dev/null && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q . "$work/display" 2>/dev/null; then
        echo "$name: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    display=":$(head -n1 "$work/display")"
}
