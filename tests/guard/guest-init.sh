#!/bin/busybox sh
# The guest's /init: mounts what the daemon needs, runs the tests named by
# guardtest= on the kernel command line, prints a summary line the host
# reads from the serial console, and powers off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null
mkdir -p /tmp /t
mount -t tmpfs tmp /tmp

suite=table
for word in $(cat /proc/cmdline); do
    case $word in guardtest=*) suite=${word#guardtest=} ;; esac
done

echo "GUEST-START kernel $(uname -r) suite $suite"
. /guest-tests.sh
run_$suite
echo "GUEST-DONE pass=$pass fail=$fail"
sync
poweroff -f
