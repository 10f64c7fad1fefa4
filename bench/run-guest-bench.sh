#!/usr/bin/env bash
# Usage: bench/run-guest-bench.sh BUILD_DIR [KERNEL...]
# The guard's cost measured inside Debian 12's own kernels (6.1 and 6.12 by
# default), booted under QEMU by the guard tests' harness with the bench
# suite (guest-bench.sh). Prints rows of the results table on stdout; a
# kernel that cannot be had gives a row saying so. Exit status 1 when a
# guest failed.
#
# The figures are taken on QEMU's instruction-counting clock (-icount
# shift=0,sleep=off), on which the guest's time is the number of guest
# instructions: the same work gives the same figure whatever the host is
# doing, so one round is enough, where plain emulation moves by a fifth
# between runs. It counts instructions, not cache misses or waits for locks.
# Each kernel boots twice on it, and a row says how far apart the two boots'
# figures are. One further boot on plain emulation, timed by the wall clock,
# gives the same rows as a check on the first. Consoles go to
# BUILD_DIR/guest-bench-KERNEL-CLOCK-N.log.
#
# Settings (environment): GUEST_BENCH_CLOCK (icount; tcg times every boot
# by the wall clock instead), GUEST_BENCH_BOOTS (2 on icount), GUEST_BENCH_TCG
# (1: the check on plain emulation; 0 leaves it out), GUEST_BENCH_ROUNDS (1
# on icount, 9 on tcg), GUEST_BENCH_FILES (2000 on icount, 4000 on tcg),
# GUEST_BENCH_LOADS (3 on icount, 5 on tcg), GUEST_BENCH_CHANGES (3 on
# icount, 7 on tcg).
set -euo pipefail

build=$(realpath "${1:?usage: $0 BUILD_DIR [KERNEL...]}")
shift
kernels=("$@")
((${#kernels[@]})) || kernels=(6.1 6.12)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tool=$build/bench/guest_file_ops
report=$build/bench/guest_bench_report
probe=$build/tests/guard/guard_probe
skip_row() { echo "| Guard in Debian 12's kernel $1 under QEMU | skipped: $2 | — | — | — | — |"; }

for program in "$build/dudezadezd" "$tool" "$report" "$probe"; do
    if [[ ! -x $program ]]; then
        echo "run-guest-bench: skipped, $program is missing (build bench_programs with the tests on)" >&2
        skip_row "${kernels[*]}" "$(basename "$program") was not built"
        exit 0
    fi
done
for need in qemu-system-x86_64 cpio; do
    if ! command -v "$need" >/dev/null; then
        echo "run-guest-bench: skipped, $need is not installed" >&2
        skip_row "${kernels[*]}" "no $need"
        exit 0
    fi
done

# The host's own time for the lookups the guest also times: the emulator's
# slowness, to read the guest's absolute figures by.
native=$(mktemp -d "$build/guest-bench-native.XXXXXX")
trap 'rm -rf "$native"' EXIT
"$tool" make-folders "$native" 10000 "$native/list"
"$tool" resolve "$native/list" >/dev/null
native_ms=$("$tool" resolve "$native/list")

# One boot of KERNEL on CLOCK (icount or tcg), its console in LOG; sets
# boot_status (0, 77 skipped, other: failed).
boot() { # KERNEL CLOCK LOG
    local rounds files loads changes
    if [[ $2 == icount ]]; then
        rounds=${GUEST_BENCH_ROUNDS:-1} files=${GUEST_BENCH_FILES:-2000}
        loads=${GUEST_BENCH_LOADS:-3} changes=${GUEST_BENCH_CHANGES:-3}
    else
        rounds=${GUEST_BENCH_ROUNDS:-9} files=${GUEST_BENCH_FILES:-4000}
        loads=${GUEST_BENCH_LOADS:-5} changes=${GUEST_BENCH_CHANGES:-7}
    fi
    local append="benchrounds=$rounds benchfiles=$files benchloads=$loads benchchanges=$changes"
    local clock=
    [[ $2 == icount ]] && clock=icount
    echo "run-guest-bench: booting Linux $1 under QEMU on the $2 clock ($append); console in $3" >&2
    boot_status=0
    GUEST_CLOCK=$clock GUEST_BENCH_TOOL=$tool bash "$here/../tests/guard/run-guest.sh" "$1" "$build/guard-kernels" \
        "$build/dudezadezd" "$probe" bench "$append" >"$3" 2>&1 || boot_status=$?
    if ((boot_status == 77)); then
        reason=$(grep -m1 '^SKIP: ' "$3" | sed 's/^SKIP: //')
        echo "run-guest-bench: skipped Linux $1: $reason" >&2
        skip_row "$1" "${reason:-the kernel cannot be had}"
    elif ((boot_status != 0)); then
        echo "run-guest-bench: the guest on Linux $1 failed (status $boot_status):" >&2
        grep -E '^(FAIL|run-guest)' "$3" >&2 || tail -n 20 "$3" >&2
        failed=1
    fi
}

main_clock=${GUEST_BENCH_CLOCK:-icount}
case $main_clock in
icount) boots=${GUEST_BENCH_BOOTS:-2} check_boots=${GUEST_BENCH_TCG:-1} ;;
tcg) boots=${GUEST_BENCH_BOOTS:-1} check_boots=0 ;;
*) echo "run-guest-bench: GUEST_BENCH_CLOCK is icount or tcg, not $main_clock" >&2; exit 2 ;;
esac
failed=0
for kernel in "${kernels[@]}"; do
    logs=()
    for ((n = 1; n <= boots; n++)); do
        log=$build/guest-bench-$kernel-$main_clock-$n.log
        boot "$kernel" "$main_clock" "$log"
        ((boot_status == 77)) && continue 2
        logs+=("$log")
    done
    again=()
    ((${#logs[@]} > 1)) && again=(--again "${logs[1]}")
    clock_name="plain TCG, wall clock"
    [[ $main_clock == icount ]] && clock_name="icount: time is guest instructions, 1 ns each"
    "$report" --kernel "$kernel" --clock "$clock_name" --native-resolve "$native_ms" "${again[@]}" <"${logs[0]}" ||
        failed=1
    if ((check_boots)); then
        log=$build/guest-bench-$kernel-tcg-check.log
        GUEST_BENCH_ROUNDS=${GUEST_BENCH_TCG_ROUNDS:-1} GUEST_BENCH_LOADS=3 GUEST_BENCH_CHANGES=3 \
            boot "$kernel" tcg "$log"
        ((boot_status == 0)) &&
            { "$report" --kernel "$kernel" --clock "plain TCG, wall clock, as a check" <"$log" || failed=1; }
    fi
done
exit $failed
