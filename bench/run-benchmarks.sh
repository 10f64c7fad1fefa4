#!/usr/bin/env bash
# Usage: bench/run-benchmarks.sh BUILD_DIR [COPY_TO]
# Runs every benchmark built in BUILD_DIR (configured with
# -DDUDEZADEZ_BENCH=ON) and writes the results table to BUILD_DIR/bench.md,
# and a copy to COPY_TO when given. Start-up is measured on a private Xvfb;
# the rest on Qt's offscreen platform. Progress and each run's numbers go to
# stderr. The huge folder is made once in BUILD_DIR/bench-cache and kept.
set -euo pipefail

build=$(realpath "${1:?usage: $0 BUILD_DIR [COPY_TO]}")
copy_to=${2:-}
bench="$build/bench"
for program in "$build/dudezadez" "$build/dudezadezctl" "$bench/startup_floor" "$bench/folder_floor" \
    "$bench/ctl_floor" "$bench/first_frame_hook.so" "$bench/startup_bench" "$bench/folder_bench" "$bench/list_bench" \
    "$bench/ctl_bench" "$bench/drop_bench" "$bench/run_bench" "$bench/guard_apply_bench"; do
    [[ -e $program ]] || { echo "run-benchmarks: $program is missing; build target bench_programs first" >&2; exit 1; }
done

# Working files on the build's disk (as the settings file would be on the
# user's), not on a tmpfs that would make fsync free.
work=$(mktemp -d "$build/bench-work.XXXXXX")
source "$(dirname "$0")/../tools/xvfb.sh"
trap end_run EXIT

# One environment for all: no locale, Qt or desktop settings of the caller's.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_COLLATE LC_CTYPE LC_MESSAGES XDG_CONFIG_HOME QT_QPA_PLATFORM QT_STYLE_OVERRIDE \
    QT_SCALE_FACTOR QT_FONT_DPI
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

start_xvfb "$work" run-benchmarks

rows="$work/rows.md"
: >"$rows"
started=$(date +%s)

echo "run-benchmarks: start-up and idle memory on Xvfb $display" >&2
DISPLAY=$display "$bench/startup_bench" --program "$build/dudezadez" --floor "$bench/startup_floor" \
    --hook "$bench/first_frame_hook.so" --work "$work/startup" --runs 15 >>"$rows"

echo "run-benchmarks: a folder of 100,000 subfolders" >&2
env -u DISPLAY QT_QPA_PLATFORM=offscreen "$bench/folder_bench" --cache "$build/bench-cache" \
    --floor "$bench/folder_floor" --rounds 5 >>"$rows"

echo "run-benchmarks: loading and saving long lists" >&2
env -u DISPLAY QT_QPA_PLATFORM=offscreen "$bench/list_bench" --work "$work/list" --rounds 7 >>"$rows"

echo "run-benchmarks: dudezadezctl on a list of 100,000" >&2
env -u DISPLAY "$bench/ctl_bench" --ctl "$build/dudezadezctl" --floor "$bench/ctl_floor" --work "$work/ctl" \
    --rounds 9 >>"$rows"

echo "run-benchmarks: a drop onto a list of 100,000" >&2
env -u DISPLAY QT_QPA_PLATFORM=offscreen "$bench/drop_bench" --work "$work/drop" --rounds 21 >>"$rows"

echo "run-benchmarks: a command under dudezadezctl run with 100 and 1,000 folders listed" >&2
"$bench/run_bench" --ctl "$build/dudezadezctl" --work "$work/run" --entries 100,1000 --runs 5 >>"$rows"

echo "run-benchmarks: the guard daemon's apply step for 10,000 folders, natively" >&2
"$bench/guard_apply_bench" --work "$work/apply" --entries 10000 --rounds 5 >>"$rows"

# The guard in the guest: its own rows, or one saying why it was skipped (no
# kernel to download, no QEMU); a guest that fails leaves its rows and the
# table is still written.
echo "run-benchmarks: the guard in Debian 12's kernels under QEMU (several minutes each)" >&2
bash "$(dirname "$0")/run-guest-bench.sh" "$build" >>"$rows" ||
    echo "run-benchmarks: the guard's guest benchmark failed; see $build/guest-bench-*.log" >&2

cpu=$(grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//')
cores=$(nproc)
out="$build/bench.md"
{
    echo "Measured $(date '+%Y-%m-%d %H:%M %Z') on ${cpu:-an unknown CPU}, $cores cores" \
        "(Linux $(uname -r), Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo 6))," \
        "in $(( $(date +%s) - started )) s. Median of the runs (fastest–slowest);" \
        "ratios are of the medians; each floor was measured in the same run, taking turns with the program."
    echo
    echo "| Measure | Dudezadez | Floor | Ratio | Target | Met |"
    echo "| --- | --- | --- | --- | --- | --- |"
    cat "$rows"
} >"$out"
if [[ -n $copy_to ]]; then
    mkdir -p "$(dirname "$copy_to")"
    cp "$out" "$copy_to"
fi
cat "$out"
echo "run-benchmarks: table written to $out${copy_to:+ and $copy_to}" >&2
