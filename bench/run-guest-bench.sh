#!/usr/bin/env bash
# Usage: bench/run-guest-bench.sh BUILD_DIR [KERNEL...]
# The guard's cost measured inside Debian 12's own kernels (6.1 and 6.12 by
# default), each booted once under QEMU by the guard tests' harness with the
# bench suite (guest-bench.sh). Prints rows of the results table on stdout;
# a kernel that cannot be had gives a row saying so. The guest's console goes
# to BUILD_DIR/guest-bench-KERNEL.log. Exit status 1 when a guest failed.
#
# Settings (environment): GUEST_BENCH_ROUNDS (9), GUEST_BENCH_FILES (4000),
# GUEST_BENCH_LOADS (5), GUEST_BENCH_CHANGES (7).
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

append="benchrounds=${GUEST_BENCH_ROUNDS:-9} benchfiles=${GUEST_BENCH_FILES:-4000}"
append+=" benchloads=${GUEST_BENCH_LOADS:-5} benchchanges=${GUEST_BENCH_CHANGES:-7}"
failed=0
for kernel in "${kernels[@]}"; do
    log=$build/guest-bench-$kernel.log
    echo "run-guest-bench: booting Linux $kernel under QEMU ($append); console in $log" >&2
    status=0
    GUEST_BENCH_TOOL=$tool bash "$here/../tests/guard/run-guest.sh" "$kernel" "$build/guard-kernels" \
        "$build/dudezadezd" "$probe" bench "$append" >"$log" 2>&1 || status=$?
    if ((status == 77)); then
        reason=$(grep -m1 '^SKIP: ' "$log" | sed 's/^SKIP: //')
        echo "run-guest-bench: skipped Linux $kernel: $reason" >&2
        skip_row "$kernel" "${reason:-the kernel cannot be had}"
        continue
    fi
    if ((status != 0)); then
        echo "run-guest-bench: the guest on Linux $kernel failed (status $status):" >&2
        grep -E '^(FAIL|run-guest)' "$log" >&2 || tail -n 20 "$log" >&2
        failed=1
    fi
    "$report" --kernel "$kernel" --native-resolve "$native_ms" <"$log" || failed=1
done
exit $failed
