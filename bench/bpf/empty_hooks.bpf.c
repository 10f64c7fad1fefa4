// SPDX-License-Identifier: GPL-2.0-only OR BSD-2-Clause
/* The guard's benchmark floor: LSM programs on the hooks that making,
 * opening and deleting a file go through, which allow everything at once.
 * What they cost is what the kernel spends entering any BPF LSM program
 * there, the least a guard built on these hooks can cost. */
#include "vmlinux.h"
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

char LICENSE[] SEC("license") = "Dual BSD/GPL";

SEC("lsm/file_open")
int BPF_PROG(empty_file_open, struct file *file)
{
    return 0;
}

SEC("lsm/path_mknod")
int BPF_PROG(empty_mknod, const struct path *dir, struct dentry *dentry, umode_t mode, unsigned int dev)
{
    return 0;
}

SEC("lsm/path_unlink")
int BPF_PROG(empty_unlink, const struct path *dir, struct dentry *dentry)
{
    return 0;
}
