#!/usr/bin/env bash
# Boots one of Debian 12's kernels under QEMU with an initramfs holding
# busybox, the built daemon, dudezadezctl and the probe, runs the guest's
# tests and reads their outcome from the serial console. The host's own kernel is never used:
# the build machines' kernel refuses LSM programs.
#
#   run-guest.sh KERNEL CACHE DAEMON PROBE [SUITE [APPEND]]
#
# KERNEL is 6.1 (the package linux-image-amd64 depends on) or 6.12
# (linux-image-6.12-amd64); the package is fetched with apt-get download once
# and its vmlinuz kept in CACHE. SUITE is table (default) or refuse, or bench
# for the guard's benchmark (bench/guest-bench.sh, with the workload program
# named by GUEST_BENCH_TOOL); APPEND is added to the kernel command line.
# Exit status: 0 all passed, 1 a test failed or the guest did not finish, 77
# skipped (the kernel package cannot be had). dudezadezctl is taken from
# beside DAEMON unless DUDEZADEZCTL names another. GUEST_CLOCK=icount boots
# with QEMU's instruction-counting clock (-icount shift=0,sleep=off: the
# guest's time advances one nanosecond per guest instruction, whatever the
# host does, and an idle guest skips ahead), for figures that repeat from
# boot to boot; it needs plain emulation and one CPU.
set -euo pipefail

kernel=$1 cache=$2 daemon=$3 probe=$4 suite=${5:-table} append=${6:-}
ctl=${DUDEZADEZCTL:-$(dirname "$daemon")/dudezadezctl}
writer=${DUDEZADEZ_WRITER:-$(dirname "$daemon")/dudezadez-system-writer}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$cache"

case $kernel in
6.1) meta=linux-image-amd64 ;;
6.12) meta=linux-image-6.12-amd64 ;;
*) echo "run-guest: unknown kernel $kernel (6.1 or 6.12)" >&2; exit 2 ;;
esac

# The image package the meta-package points at now.
package=$(apt-cache depends "$meta" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n1)
if [[ -z $package ]]; then
    echo "SKIP: apt-cache knows no $meta (run apt-get update); the guard tests need Debian 12's kernel $kernel"
    exit 77
fi
vmlinuz=$cache/$package.vmlinuz
# The loop driver and ext4 with what it needs, for a protected file system
# on a block device; the kernel's own modules, those it has built in left out.
module_names="crc16 crc32c_generic mbcache jbd2 ext4 loop"
modules=$cache/$package.modules-${module_names// /-}
if [[ ! -s $vmlinuz || ! -d $modules ]]; then
    download=$(mktemp -d "$cache/download.XXXXXX")
    trap 'rm -rf "$download"' EXIT
    # _apt cannot write into a private folder; the download then runs as the
    # caller, which apt-get reports with a warning only.
    if ! (cd "$download" && apt-get download "$package" >/dev/null 2>"$download/apt.err"); then
        echo "SKIP: cannot download $package: $(tail -n1 "$download/apt.err")"
        exit 77
    fi
    patterns=()
    for name in $module_names; do patterns+=("./lib/modules/*/$name.ko*"); done
    dpkg-deb --fsys-tarfile "$download"/"$package"_*.deb \
        | tar -x -C "$download" --wildcards --wildcards-match-slash './boot/vmlinuz-*' "${patterns[@]}" 2>/dev/null || true
    rm -rf "$modules.part"
    mkdir "$modules.part"
    for name in $module_names; do
        module=$(find "$download/lib" -name "$name.ko*" 2>/dev/null | head -n1 || true)
        case $module in
        *.xz) xz -dc "$module" >"$modules.part/$name.ko" ;;
        *.zst) zstd -qdc "$module" >"$modules.part/$name.ko" ;;
        *.ko) cp "$module" "$modules.part/$name.ko" ;;
        esac
    done
    rm -rf "$modules"
    mv "$modules.part" "$modules"
    mv "$download"/boot/vmlinuz-* "$vmlinuz.part"
    mv "$vmlinuz.part" "$vmlinuz"
    rm -rf "$download"
    trap - EXIT
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dudezadez-guest.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,t,opt/allowed,lib64}

# busybox, the daemon, dudezadezctl (beside it, where the daemon looks for
# it) and the system writer with the libraries ldd names, the probe (static)
# and a library to preload.
cp /bin/busybox "$root/bin/busybox"
cp /bin/busybox "$root/opt/allowed/busybox"
cp "$daemon" "$root/bin/dudezadezd"
cp "$ctl" "$root/bin/dudezadezctl"
# The system writer where dudezadezctl and the daemon look for it (the
# build's default place).
mkdir -p "$root/usr/libexec/dudezadez"
cp "$writer" "$root/usr/libexec/dudezadez/dudezadez-system-writer"
cp "$(dirname "$probe")/guard_preload.so" "$root/bin/guard_preload.so"
mkdir -p "$root/modules"
cp -r "$modules"/. "$root/modules/"
echo "$module_names" >"$root/modules/order"
{ ldd "$daemon"; ldd "$ctl"; ldd "$writer"; } | grep -o '/[^ ]*' | sort -u | while read -r lib; do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
# bwrap, for dudezadezctl run, with its libraries.
if [[ -x /usr/bin/bwrap ]]; then
    mkdir -p "$root/usr/bin"
    cp /usr/bin/bwrap "$root/usr/bin/bwrap"
    ldd /usr/bin/bwrap | grep -o '/[^ ]*' | sort -u | while read -r lib; do
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
fi
cp "$probe" "$root/bin/guard_probe"
cp "$probe" "$root/bin/allowed_probe"
cp "$here/guest-init.sh" "$root/init"
cp "$here/guest-tests.sh" "$root/guest-tests.sh"
chmod 755 "$root/init"
if [[ $suite == bench ]]; then
    # The benchmark's steps come after the tests' helpers, which they use;
    # its tool twice, the copy in /opt/allowed being the allowed program.
    tool=${GUEST_BENCH_TOOL:?"run-guest: the bench suite needs GUEST_BENCH_TOOL, the workload program"}
    cp "$here/../../bench/guest-bench.sh" "$root/guest-bench.sh"
    echo '. /guest-bench.sh' >>"$root/guest-tests.sh"
    cp "$tool" "$root/bin/guest_file_ops"
    cp "$tool" "$root/opt/allowed/guest_file_ops"
    # The floor's empty LSM programs and their loader, built beside the tool
    # (libbpf is there already, for the daemon).
    cp "$(dirname "$tool")/guest_empty_hooks" "$(dirname "$tool")/empty_hooks.bpf.o" "$root/bin/"
fi
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"

accel=tcg
clock=()
case ${GUEST_CLOCK:-} in
'') [[ -w /dev/kvm ]] && accel=kvm ;;
icount) clock=(-icount shift=0,sleep=off) ;;
*) echo "run-guest: unknown GUEST_CLOCK $GUEST_CLOCK (icount or empty)" >&2; exit 2 ;;
esac
log=$work/console.log
status=0
# The benchmark boots once for many rounds under emulation.
minutes=12
[[ $suite == bench ]] && minutes=40
timeout $((minutes * 60)) qemu-system-x86_64 -accel "$accel" "${clock[@]}" -m 768 -smp 1 -cpu max \
    -kernel "$vmlinuz" -initrd "$work/initrd.gz" \
    -append "console=ttyS0 panic=-1 quiet guardtest=$suite $append" \
    -display none -monitor none -serial "file:$log" -no-reboot || status=$?

# The console, less the kernel's own chatter, for the test log.
grep -v '^\[' "$log" | tr -d '\r' || true
if ((status == 124)); then
    echo "run-guest: the guest did not finish within $minutes minutes"
    exit 1
fi
summary=$(grep -a -o 'GUEST-DONE pass=[0-9]* fail=[0-9]*' "$log" | tail -n1 || true)
if [[ -z $summary ]]; then
    echo "run-guest: the guest stopped before its summary (qemu exit status $status)"
    exit 1
fi
[[ $summary == *" fail=0" ]]
