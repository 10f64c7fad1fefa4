// SPDX-License-Identifier: GPL-2.0-only OR BSD-2-Clause
/* The guard's benchmark floor: LSM programs on every LSM hook that the
 * workload's file changes go through (made, opened, mode changed, renamed,
 * deleted), which allow everything at once. What they cost is what the
 * kernel spends entering any BPF LSM program there, the least a guard built
 * on these hooks can cost. The programs take the raw context, so that one
 * object loads whatever the hook's arguments are on this kernel. */
#include "vmlinux.h"
#include <bpf/bpf_helpers.h>

char LICENSE[] SEC("license") = "Dual BSD/GPL";

SEC("lsm/file_open")
int empty_file_open(unsigned long long *ctx)
{
    return 0;
}

SEC("lsm/path_mknod")
int empty_mknod(unsigned long long *ctx)
{
    return 0;
}

SEC("lsm/path_chmod")
int empty_chmod(unsigned long long *ctx)
{
    return 0;
}

SEC("lsm/inode_setattr")
int empty_setattr(unsigned long long *ctx)
{
    return 0;
}

SEC("lsm/path_rename")
int empty_path_rename(unsigned long long *ctx)
{
    return 0;
}

SEC("lsm/inode_rename")
int empty_inode_rename(unsigned long long *ctx)
{
    return 0;
}

SEC("lsm/path_unlink")
int empty_unlink(unsigned long long *ctx)
{
    return 0;
}
