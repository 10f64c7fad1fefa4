#!/usr/bin/env bash
# Usage: tools/screenshot.sh [PROGRAM [OUTPUT.png]]
# Makes the README's picture of the main window (default: build/dudezadez to
# docs/screenshot.png). The program runs on a private Xvfb, in a made-up home
# folder, with a settings file that lists a few folders; only its window is
# saved (there is no window manager, so it has no frame).
# Needs xvfb, xdotool and imagemagick (tools/debian-packages.txt has them).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$here/build/dudezadez}")
shot=${2:-$here/docs/screenshot.png}

[[ -x $program ]] || { echo "screenshot: $program is not built (make build)" >&2; exit 1; }
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null ||
        { echo "screenshot: $tool is missing (bash tools/install-deps.sh)" >&2; exit 1; }
done

# The browser shows every folder on the way down, so the picture holds this
# folder's name: a fixed one keeps the picture the same from run to run, a
# random one is the fallback while another run has the fixed one.
work=/tmp/dudezadez-demo
mkdir -m 700 "$work" 2>/dev/null || work=$(mktemp -d /tmp/dudezadez-demo.XXXXXX)
source "$(dirname "$0")/xvfb.sh"
trap end_run EXIT

start=$work/home/ann
mkdir -p "$work/windows" "$work/runtime" "$start"/{Documents,Music,Photos,Projects,Videos}
chmod 700 "$work/runtime"
# Two folders of the made-up home and one that is not there, drawn as missing.
cat >"$work/windows/Dudezadez.ini" <<EOF
[Dudezadez]
folderList=$start/Documents;$start/Photos;/srv/dudezadez-demo-backup;
EOF

start_xvfb "$work" screenshot

# Only what the picture needs from the environment: nothing of the caller's
# session (language, Qt settings, real settings file) shows in it.
(cd "$start" && exec env -i PATH="$PATH" DISPLAY="$display" LANG=C.UTF-8 \
    HOME="$work/home/ann" WINDIR="$work/windows" XDG_RUNTIME_DIR="$work/runtime" \
    "$program") >"$work/program.log" 2>&1 &
program_pid=$!
if ! window=$(DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --pid "$program_pid" |
    head -n1) || [[ -z $window ]]; then
    echo "screenshot: the program showed no window within 30 s; it printed:" >&2
    cat "$work/program.log" >&2
    exit 1
fi

# Mapped is not yet painted: wait until two grabs in a row are the same.
previous=
for _ in $(seq 50); do
    current=$(import -display "$display" -window "$window" -depth 8 rgb:- | md5sum)
    [[ $current == "$previous" ]] && break
    previous=$current
    sleep 0.2
done
mkdir -p "$(dirname "$shot")"
# -strip: no time stamps in the PNG, so an unchanged window gives the same file.
import -display "$display" -window "$window" "$work/window.png"
convert "$work/window.png" -strip "$shot"
echo "screenshot: saved $(realpath "$shot") ($(identify -format '%wx%h' "$shot"))"
