#!/usr/bin/env bash
# Usage: tools/run-on-xvfb.sh PROGRAM SCREENSHOT.png
# With a display, starts PROGRAM there and waits for it. Without one, starts
# a private Xvfb, shows PROGRAM on it, saves a screenshot of the whole screen
# once the window has painted, then ends both.
set -euo pipefail

program=${1:?usage: $0 PROGRAM SCREENSHOT.png}
shot=${2:?usage: $0 PROGRAM SCREENSHOT.png}

if [[ -n ${DISPLAY:-} ]]; then
    exec "$program"
fi

echo "run-on-xvfb: DISPLAY is empty, so the program runs on a private Xvfb and a screenshot is saved."

work=$(mktemp -d "${TMPDIR:-/tmp}/dudezadez-run.XXXXXX")
source "$(dirname "$0")/xvfb.sh"
trap end_run EXIT

start_xvfb "$work" run-on-xvfb
export DISPLAY=$display

LANG=C.UTF-8 "$program" >"$work/program.log" 2>&1 &
program_pid=$!
if ! timeout 30 xdotool search --sync --onlyvisible --pid "$program_pid" >/dev/null; then
    echo "run-on-xvfb: the program showed no window within 30 s; it printed:" >&2
    cat "$work/program.log" >&2
    exit 1
fi

# The window is mapped before it is painted: take screenshots until two in a
# row are the same.
previous=
for _ in $(seq 50); do
    current=$(import -display "$DISPLAY" -window root -depth 8 rgb:- | md5sum)
    [[ $current == "$previous" ]] && break
    previous=$current
    sleep 0.1
done
mkdir -p "$(dirname "$shot")"
import -display "$DISPLAY" -window root "$shot"

kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=
echo "run-on-xvfb: screenshot saved to $(realpath "$shot")"
