// SPDX-License-Identifier: GPL-2.0-only OR BSD-2-Clause
/* The guard's kernel half: security hooks that refuse changes below the
 * protected folders to every process not started from an allowed executable.
 * The daemon owns the policy and keeps it in the maps below; these programs
 * only look up and answer. */
#include "vmlinux.h"
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "GuardAbi.h"

char LICENSE[] SEC("license") = "Dual BSD/GPL";

#define EPERM 1
#define FMODE_WRITE 0x2
#define O_TRUNC 01000
#define S_IFMT 00170000
#define S_IFDIR 0040000
#define S_IFBLK 0060000
#define FS_REQUIRES_DEV 1
#define TMPFS_MAGIC 0x01021994
#define RAMFS_MAGIC 0x858458f6

/* chattr and its 32-bit and extended-attribute forms */
#define FS_IOC_SETFLAGS 0x40086602
#define FS_IOC32_SETFLAGS 0x40046602
#define FS_IOC_FSSETXATTR 0x401c5820

#define BPF_OBJ_GET_CMD 7
#define BPF_PROG_GET_FD_BY_ID_CMD 13
#define BPF_MAP_GET_FD_BY_ID_CMD 14
#define BPF_LINK_GET_FD_BY_ID_CMD 30
#define BPF_LINK_DETACH_CMD 34
/* include/linux/sched.h: the task is an io_uring worker. */
#define GUARD_PF_IO_WORKER 0x00000010

/* bprm->unsafe: the exec runs traced, or beside a process that shares its
 * working folder, root and umask. */
#define LSM_UNSAFE_SHARE 1
#define LSM_UNSAFE_PTRACE 2
/* The initial user namespace's inode number. */
#define INIT_USER_NS_INUM 0xEFFFFFFDU
/* ptrace_access_check's mode: attaching, writing memory, taking descriptors;
 * without it only reading what /proc shows of a process. */
#define PTRACE_MODE_ATTACH 0x02
/* Filters on one task's chain at most, bounded by the kernel's limit on
 * their total length. */
#define SECCOMP_CHAIN_LIMIT 8192

/* The value: the right that may change what the entry covers, and whether
 * it covers a file's contents only (see GuardAbi.h). */
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, GUARD_MAX_PROTECTED);
    __type(key, struct guard_inode_key);
    __type(value, __u32);
} protected_inodes SEC(".maps");

/* The value: the right an exec of the file gives. */
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, GUARD_MAX_PROGRAMS);
    __type(key, struct guard_inode_key);
    __type(value, __u32);
} allowed_programs SEC(".maps");

/* The block devices that hold protected file systems (the kernel's dev_t),
 * which only allowed programs open for writing. */
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 1024);
    __type(key, __u32);
    __type(value, __u32);
} protected_devices SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct guard_places);
} places SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct guard_settings);
} settings SEC(".maps");

/* Folders whose line of parents up to their file system's root holds no
 * protected folder, so that a walk from one of them goes straight on to the
 * mount above. Kept on the inode itself: it goes when the inode goes, so a
 * new folder that reuses the number never inherits it. The value packs the
 * walk generation it was found under with the folders counted on the way
 * (see GuardAbi.h). */
struct {
    __uint(type, BPF_MAP_TYPE_INODE_STORAGE);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __type(key, int);
    __type(value, __u64);
} clean_folders SEC(".maps");

/* The walk generation: every entry of clean_folders found under an older one
 * is void. Bumped here around every rename that moves a folder, and by the
 * daemon (through a shared mapping, so that no increment is lost) after every
 * change to protected_inodes. */
struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 1);
    __uint(map_flags, BPF_F_MMAPABLE);
    __type(key, __u32);
    __type(value, __u64);
} walk_generation SEC(".maps");

/* The right of a task that executed an allowed program (and of the threads
 * and children it made since) in the low bits, 0 or absent otherwise. Bits
 * 8 to 15 hold what the exec under way decided, plus one, until it commits. */
struct {
    __uint(type, BPF_MAP_TYPE_TASK_STORAGE);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __type(key, int);
    __type(value, __u32);
} task_allowed SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_RINGBUF);
    __uint(max_entries, 256 * 1024);
} events SEC(".maps");

/* A few events a second for one process, operation and folder. */
struct rate_key {
    __u32 tgid;
    __u32 operation;
    struct guard_inode_key folder;
};
struct rate_window {
    __u64 start_ns;
    __u32 count;
    __u32 pad;
};
struct {
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, 4096);
    __type(key, struct rate_key);
    __type(value, struct rate_window);
} event_rate SEC(".maps");

#define EVENTS_PER_WINDOW 5
#define WINDOW_NS 1000000000ULL

enum walk_result { WALK_OUTSIDE = 0, WALK_INSIDE = 1, WALK_TOO_DEEP = 2 };

struct walk {
    struct dentry *dentry;
    struct mount *mnt; /* NULL: the hook gave a dentry only */
    __u32 dev;         /* of dentry's file system, read again only where the walk crosses a mount */
    __u32 base;        /* levels counted before this walk's first step */
    struct guard_inode_key found;
    __u32 found_right; /* who may change what the walk found */
    __u32 contents;    /* 1: the operation writes the start's own contents */
    __u32 depth;
    int result;
    /* The level of the first file system root reached, and whether it was
     * the superblock's own root rather than the top of a detached subtree. */
    __u32 root_level;
    __u32 root_seen;
    __u32 root_is_sb_root;
};

static __always_inline struct mount *real_mount(struct vfsmount *mnt)
{
    if (!mnt)
        return NULL;
    return (struct mount *)((char *)mnt - bpf_core_field_offset(struct mount, mnt));
}

/* At the root of a file system: on to where its mount is attached, so that a
 * bind mount of a subfolder and a file system mounted below a protected
 * folder are both seen from inside. Returns 1 when the walk ends here. */
static __always_inline long cross_mount(struct walk *w)
{
    struct mount *m = w->mnt;
    if (!m) {
        w->result = WALK_OUTSIDE;
        return 1;
    }
    struct mount *up = BPF_CORE_READ(m, mnt_parent);
    if (!up || up == m) {
        w->result = WALK_OUTSIDE;
        return 1;
    }
    w->dentry = BPF_CORE_READ(m, mnt_mountpoint);
    w->dev = BPF_CORE_READ(up, mnt.mnt_sb, s_dev);
    w->mnt = up;
    return 0;
}

/* One level: is this dentry's inode protected? Then up to the parent, and at
 * the root of a file system across its mount. */
/* A dentry's parent and inode: one read of kernel memory where the two sit
 * close together (as in every kernel so far), else two. Each level of every
 * walk pays for these reads. */
static __always_inline void read_links(struct dentry *d, struct dentry **parent, struct inode **inode)
{
    __u64 span[4] = {};
    long parent_at = bpf_core_field_offset(struct dentry, d_parent);
    long inode_at = bpf_core_field_offset(struct dentry, d_inode);
    long gap = inode_at - parent_at;
    if (gap > 0 && gap < (long)sizeof(span) && gap % 8 == 0) {
        bpf_probe_read_kernel(span, sizeof(span), (char *)d + parent_at);
        *parent = (struct dentry *)span[0];
        *inode = (struct inode *)span[gap / 8];
        return;
    }
    *parent = BPF_CORE_READ(d, d_parent);
    *inode = BPF_CORE_READ(d, d_inode);
}

static long walk_step(__u32 index, void *context)
{
    struct walk *w = context;
    struct dentry *d = w->dentry;
    struct dentry *parent;
    struct inode *inode;
    read_links(d, &parent, &inode);

    if (inode) {
        struct guard_inode_key key = {};
        key.dev = w->dev;
        key.ino = BPF_CORE_READ(inode, i_ino);
        __u32 *value = bpf_map_lookup_elem(&protected_inodes, &key);
        /* An entry for contents only counts for the start itself. */
        if (value && (!(*value & GUARD_COVERS_CONTENTS) || (w->contents && w->base + index == 0))) {
            w->found = key;
            w->found_right = *value & GUARD_RIGHT_MASK;
            w->depth = w->base + index;
            w->result = WALK_INSIDE;
            return 1;
        }
    }

    if (parent && parent != d) {
        w->dentry = parent;
        return 0;
    }
    if (!w->root_seen) {
        w->root_seen = 1;
        w->root_level = w->base + index;
        w->root_is_sb_root = BPF_CORE_READ(d, d_sb, s_root) == d;
    }
    return cross_mount(w);
}

/* Walks from w->dentry for what the limit leaves after w->base levels. */
static __always_inline void walk_on(struct walk *w, __u32 limit)
{
    w->result = WALK_TOO_DEEP;
    if (limit > w->base)
        bpf_loop(limit - w->base, walk_step, w, 0);
}

static __always_inline struct guard_settings *current_settings(void)
{
    __u32 zero = 0;
    return bpf_map_lookup_elem(&settings, &zero);
}

static __always_inline __u32 right_of(struct task_struct *task)
{
    __u32 *value = bpf_task_storage_get(&task_allowed, task, 0, 0);
    return value ? *value & GUARD_RIGHT_MASK : GUARD_RIGHT_NONE;
}

static __always_inline __u32 current_right(void)
{
    return right_of(bpf_get_current_task_btf());
}

/* The settings, when the guard is on: a change is to be judged. NULL
 * otherwise. */
static __always_inline struct guard_settings *settings_to_judge_by(void)
{
    struct guard_settings *s = current_settings();
    if (!s || s->mode == GUARD_OFF)
        return NULL;
    return s;
}

/* Whether the current task may make a change the walk found protected:
 * with the right the entry names, or, in the settings folder, as an allowed
 * program (which an administrator trusts with the protected folders
 * already). */
static __always_inline int may_change(struct walk *w)
{
    __u32 right = current_right();
    if (w->found_right == GUARD_RIGHT_NONE || right == GUARD_RIGHT_NONE)
        return 0;
    return right == w->found_right || (right == GUARD_RIGHT_PROGRAM && w->found_right == GUARD_RIGHT_WRITER);
}

static __always_inline int rate_allows(__u32 operation, struct guard_inode_key *folder)
{
    struct rate_key key = {};
    key.tgid = bpf_get_current_pid_tgid() >> 32;
    key.operation = operation;
    key.folder = *folder;
    __u64 now = bpf_ktime_get_boot_ns();
    struct rate_window *window = bpf_map_lookup_elem(&event_rate, &key);
    if (!window || now - window->start_ns >= WINDOW_NS) {
        struct rate_window fresh = { .start_ns = now, .count = 1 };
        bpf_map_update_elem(&event_rate, &key, &fresh, BPF_ANY);
        return 1;
    }
    if (window->count >= EVENTS_PER_WINDOW)
        return 0;
    __sync_fetch_and_add(&window->count, 1);
    return 1;
}

/* The current process's executable: what /proc/PID/exe would show, read now
 * rather than when the daemon gets to the event. */
static __always_inline void record_executable(struct guard_exe *exe)
{
    struct task_struct *task = bpf_get_current_task_btf();
    struct file *file = BPF_CORE_READ(task, mm, exe_file);
    exe->file.dev = 0;
    exe->file.pad = 0;
    exe->file.ino = 0;
    exe->levels = 0;
    exe->complete = 0;
#pragma unroll
    for (int i = 0; i < GUARD_EXE_NAMES; i++)
        exe->names[i][0] = '\0';
    if (!file)
        return;
    struct inode *inode = BPF_CORE_READ(file, f_inode);
    exe->file.dev = BPF_CORE_READ(inode, i_sb, s_dev);
    exe->file.ino = BPF_CORE_READ(inode, i_ino);
    struct dentry *d = BPF_CORE_READ(file, f_path.dentry);
#pragma unroll
    for (int i = 0; i < GUARD_EXE_NAMES; i++) {
        if (d && !exe->complete) {
            struct dentry *parent = BPF_CORE_READ(d, d_parent);
            if (!parent || parent == d) {
                exe->complete = 1;
            } else {
                bpf_probe_read_kernel_str(exe->names[i], GUARD_NAME_LEN, BPF_CORE_READ(d, d_name.name));
                exe->levels = i + 1;
                d = parent;
            }
        }
    }
    if (d && !exe->complete) {
        struct dentry *parent = BPF_CORE_READ(d, d_parent);
        exe->complete = !parent || parent == d;
    }
}

/* names[0] is the leaf (the entry being made, when the hook names one), then
 * the folders above it up to the protected one. */
static __always_inline void record(__u32 operation, struct walk *w, struct dentry *start, struct dentry *leaf,
                                   int denied)
{
    if (!rate_allows(operation, &w->found))
        return;
    struct guard_event *e = bpf_ringbuf_reserve(&events, sizeof(*e), 0);
    if (!e)
        return;
    e->time_ns = bpf_ktime_get_boot_ns();
    e->pid = bpf_get_current_pid_tgid() >> 32;
    e->uid = (__u32)bpf_get_current_uid_gid();
    e->operation = operation;
    e->denied = denied;
    e->folder = w->found;
    e->depth = w->depth + (leaf ? 1 : 0);
    e->walk_limit_hit = w->result == WALK_TOO_DEEP;
    bpf_get_current_comm(e->comm, sizeof(e->comm));
    /* An io_uring worker thread ("iou-wrk-N") does the work of the process
     * that submitted it: the event names that process's main thread. */
    struct task_struct *task = bpf_get_current_task_btf();
    if (BPF_CORE_READ(task, flags) & GUARD_PF_IO_WORKER)
        BPF_CORE_READ_STR_INTO(&e->comm, task, group_leader, comm);
    record_executable(&e->exe);
#pragma unroll
    for (int i = 0; i < GUARD_EVENT_NAMES; i++)
        e->names[i][0] = '\0';
    struct dentry *d = start;
    if (leaf && d) {
        bpf_probe_read_kernel_str(e->names[0], GUARD_NAME_LEN, BPF_CORE_READ(leaf, d_name.name));
#pragma unroll
        for (int i = 1; i < GUARD_EVENT_NAMES; i++) {
            if (d && (__u32)(i - 1) < w->depth) {
                bpf_probe_read_kernel_str(e->names[i], GUARD_NAME_LEN, BPF_CORE_READ(d, d_name.name));
                d = BPF_CORE_READ(d, d_parent);
            }
        }
    } else {
#pragma unroll
        for (int i = 0; i < GUARD_EVENT_NAMES; i++) {
            if (d && (__u32)i < w->depth) {
                bpf_probe_read_kernel_str(e->names[i], GUARD_NAME_LEN, BPF_CORE_READ(d, d_name.name));
                d = BPF_CORE_READ(d, d_parent);
            }
        }
    }
    bpf_ringbuf_submit(e, 0);
}

static __always_inline __u64 *walk_generation_counter(void)
{
    __u32 zero = 0;
    return bpf_map_lookup_elem(&walk_generation, &zero);
}

static __always_inline void bump_walk_generation(void)
{
    __u64 *generation = walk_generation_counter();
    if (generation)
        __sync_fetch_and_add(generation, 1);
}

static __always_inline int is_folder(struct inode *inode)
{
    return inode && (inode->i_mode & S_IFMT) == S_IFDIR;
}

/* The folder whose clean_folders entry a walk from start may use: start
 * itself when it is a folder, else its parent (one level up). NULL where the
 * entry could go stale unseen: on file systems other than local and in-memory
 * ones, and on those whose entries the kernel revalidates (network and FUSE
 * file systems), a folder can move without a rename here. */
static __always_inline struct dentry *first_folder(struct dentry *start, __u32 *level)
{
    struct dentry *folder = start;
    *level = 0;
    if (!is_folder(start->d_inode)) {
        folder = start->d_parent;
        if (!folder || folder == start)
            return NULL;
        *level = 1;
        if (!is_folder(folder->d_inode))
            return NULL;
    }
    struct super_block *sb = folder->d_sb;
    unsigned long magic = sb->s_magic;
    if (!(sb->s_type->fs_flags & FS_REQUIRES_DEV) && magic != TMPFS_MAGIC && magic != RAMFS_MAGIC)
        return NULL;
    const struct dentry_operations *ops = folder->d_op;
    if (ops && (ops->d_revalidate || ops->d_weak_revalidate))
        return NULL;
    return folder;
}

static __always_inline int answer(__u32 operation, struct guard_settings *s, struct walk *w, struct dentry *start,
                                  struct dentry *leaf)
{
    if (w->result == WALK_OUTSIDE)
        return 0;
    if (w->result == WALK_INSIDE && may_change(w))
        return 0;
    /* Deeper than the walk goes counts as protected, but not to allowed
     * programs, which may change the protected folders anyway. */
    if (w->result == WALK_TOO_DEEP && current_right() == GUARD_RIGHT_PROGRAM)
        return 0;
    if (s->mode != GUARD_ENFORCE) {
        record(operation, w, start, leaf, 0);
        return 0;
    }
    record(operation, w, start, leaf, 1);
    return -EPERM;
}

/* The answer for a change to start (seen through mount m, when known); leaf,
 * when given, is the new entry that the change makes in it. start must be a
 * pointer the verifier knows as a dentry (a hook's argument or read from
 * one), since the folder it leads to carries its clean_folders entry. */
static __always_inline struct guard_places *current_places(void)
{
    __u32 zero = 0;
    return bpf_map_lookup_elem(&places, &zero);
}

/* Whether a change on the file system dev needs a walk for the current
 * task: always, but for an allowed program only where the daemon's own
 * folders are, the one thing it may not change. */
static __always_inline int walk_needed(__u32 dev)
{
    if (current_right() != GUARD_RIGHT_PROGRAM)
        return 1;
    struct guard_places *p = current_places();
    if (!p)
        return 1;
    for (int i = 0; i < GUARD_DAEMON_DEVS; i++)
        if (p->daemon_devs[i] && p->daemon_devs[i] == dev)
            return 1;
    return 0;
}

static __always_inline int writes_contents(__u32 operation)
{
    return operation == GUARD_OP_OPEN_WRITE || operation == GUARD_OP_TRUNCATE;
}

static __always_inline int check_in(__u32 operation, struct dentry *start, struct mount *m, struct dentry *leaf)
{
    struct guard_settings *s = start ? settings_to_judge_by() : NULL;
    if (!s)
        return 0;

    __u32 limit = s->walk_limit;
    struct walk w = {};
    w.dentry = start;
    w.mnt = m;
    w.contents = !leaf && writes_contents(operation);
    /* A dentry's file system is its inode's, up to the next mount. */
    w.dev = start->d_sb->s_dev;
    if (!walk_needed(w.dev))
        return 0;

    __u64 *counter = s->walk_cache ? walk_generation_counter() : NULL;
    __u32 level = 0;
    struct dentry *folder = counter ? first_folder(start, &level) : NULL;
    if (!folder) {
        walk_on(&w, limit);
        return answer(operation, s, &w, start, leaf);
    }
    /* Read before anything of the tree: a folder moved after this bumps it,
     * so an entry stored under it below is void by then. */
    __u64 generation = *(volatile __u64 *)counter;
    asm volatile("" ::: "memory");

    if (level == 1) {
        /* The file itself, which the folder's entry does not cover. */
        struct inode *own = start->d_inode;
        if (own) {
            struct guard_inode_key key = {};
            key.dev = w.dev;
            key.ino = own->i_ino;
            __u32 *value = bpf_map_lookup_elem(&protected_inodes, &key);
            if (value && (!(*value & GUARD_COVERS_CONTENTS) || w.contents)) {
                w.found = key;
                w.found_right = *value & GUARD_RIGHT_MASK;
                w.result = WALK_INSIDE;
                return answer(operation, s, &w, start, leaf);
            }
        }
        w.dentry = folder;
        w.base = 1;
    }

    struct inode *folder_inode = folder->d_inode;
    __u64 *clean = bpf_inode_storage_get(&clean_folders, folder_inode, 0, 0);
    if (clean) {
        __u64 entry = *clean;
        if (entry >> GUARD_CLEAN_LEVEL_BITS == (generation & (~0ULL >> GUARD_CLEAN_LEVEL_BITS))) {
            /* As if the walk had come up to the file system's root: the
             * levels on the way count against the limit all the same. */
            __u32 used = level + (__u32)(entry & GUARD_CLEAN_LEVEL_MASK);
            if (used > limit) {
                w.result = WALK_TOO_DEEP;
            } else if (!cross_mount(&w)) {
                w.base = used;
                w.root_seen = 1;
                walk_on(&w, limit);
            }
            return answer(operation, s, &w, start, leaf);
        }
    }

    walk_on(&w, limit);
    /* Only a walk that got out, through the superblock's own root, proves
     * the folder's line of parents clean. */
    if (w.result == WALK_OUTSIDE && w.root_seen && w.root_is_sb_root && w.root_level >= level) {
        clean = bpf_inode_storage_get(&clean_folders, folder_inode, 0, BPF_LOCAL_STORAGE_GET_F_CREATE);
        if (clean)
            *clean = generation << GUARD_CLEAN_LEVEL_BITS | (w.root_level - level + 1);
    }
    return answer(operation, s, &w, start, leaf);
}

/* The same for a dentry read from kernel memory, which the verifier takes
 * for a number: the plain walk, without clean_folders. */
static __always_inline int check_read(__u32 operation, struct dentry *dentry, struct mount *m)
{
    struct guard_settings *s = dentry ? settings_to_judge_by() : NULL;
    if (!s)
        return 0;
    struct walk w = {};
    w.dentry = dentry;
    w.mnt = m;
    w.dev = BPF_CORE_READ(dentry, d_sb, s_dev);
    if (!walk_needed(w.dev))
        return 0;
    w.contents = writes_contents(operation);
    walk_on(&w, s->walk_limit);
    return answer(operation, s, &w, dentry, NULL);
}

static __always_inline int check(__u32 operation, struct dentry *dentry, struct vfsmount *mnt)
{
    return check_in(operation, dentry, real_mount(mnt), NULL);
}

static __always_inline int check_path(__u32 operation, const struct path *path)
{
    return check(operation, path->dentry, BPF_CORE_READ(path, mnt));
}

static __always_inline int check_file(__u32 operation, struct file *file)
{
    return check(operation, file->f_path.dentry, BPF_CORE_READ(file, f_path.mnt));
}

/* A new entry made in the folder dir. */
static __always_inline int check_new_entry(__u32 operation, const struct path *dir, struct dentry *entry)
{
    return check_in(operation, dir->dentry, real_mount(BPF_CORE_READ(dir, mnt)), entry);
}

/* ---- executables and processes ------------------------------------------ */

struct seccomp_walk {
    struct seccomp_filter *filter;
    int listened;
};

static long seccomp_step(__u32 index, void *context)
{
    struct seccomp_walk *w = context;
    struct seccomp_filter *filter = w->filter;
    if (!filter)
        return 1;
    if (BPF_CORE_READ(filter, notif)) {
        w->listened = 1;
        return 1;
    }
    w->filter = BPF_CORE_READ(filter, prev);
    return 0;
}

/* Whether another process can act for this one through a seccomp filter's
 * listener: fake the results of its system calls, or hand it descriptors.
 * A chain too long to go through counts as listened to. */
static __always_inline int seccomp_listened(struct task_struct *task)
{
    struct seccomp_walk w = {};
    w.filter = BPF_CORE_READ(task, seccomp.filter);
    if (!w.filter)
        return 0;
    bpf_loop(SECCOMP_CHAIN_LIMIT, seccomp_step, &w, 0);
    return w.listened || w.filter != NULL;
}

/* Being allowed is never lent: not to a tracer attached before the exec,
 * not to a process that shares the file-system context (which can change
 * the working folder or umask under it), not to a seccomp listener, and
 * not inside a user namespace of its own, where its caller picks the root
 * folder and with it the dynamic loader and libraries. The kernel computes
 * unsafe under the lock that keeps tracers from attaching meanwhile. */
static __always_inline int exec_is_clean(struct linux_binprm *bprm)
{
    if (BPF_CORE_READ(bprm, unsafe) & (LSM_UNSAFE_SHARE | LSM_UNSAFE_PTRACE))
        return 0;
    if (BPF_CORE_READ(bprm, cred, user_ns, ns.inum) != INIT_USER_NS_INUM)
        return 0;
    return !seccomp_listened(bpf_get_current_task_btf());
}

/* Decided on the file the new credentials come from: for a script that is
 * its interpreter, as the kernel runs it. An allowed exec is a secure one:
 * the dynamic loader ignores LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT and the
 * like, as for a setuid program. The decision waits on the task until the
 * exec commits, since the exec can still fail after this. */
SEC("lsm/bprm_creds_from_file")
int BPF_PROG(guard_exec_decide, struct linux_binprm *bprm, struct file *file)
{
    struct guard_inode_key key = {};
    struct inode *inode = BPF_CORE_READ(file, f_inode);
    key.dev = BPF_CORE_READ(inode, i_sb, s_dev);
    key.ino = BPF_CORE_READ(inode, i_ino);
    __u32 *given = bpf_map_lookup_elem(&allowed_programs, &key);
    __u32 right = given ? *given & GUARD_RIGHT_MASK : GUARD_RIGHT_NONE;
    if (right != GUARD_RIGHT_NONE && !exec_is_clean(bprm))
        right = GUARD_RIGHT_NONE;
    if (right != GUARD_RIGHT_NONE)
        bpf_bprm_opts_set(bprm, BPF_F_BPRM_SECUREEXEC);
    struct task_struct *task = bpf_get_current_task_btf();
    __u32 *value = bpf_task_storage_get(&task_allowed, task, 0, BPF_LOCAL_STORAGE_GET_F_CREATE);
    if (value)
        *value = (*value & GUARD_RIGHT_MASK) | (right + 1) << 8;
    return 0;
}

SEC("lsm/bprm_committed_creds")
int BPF_PROG(guard_exec, struct linux_binprm *bprm)
{
    struct task_struct *task = bpf_get_current_task_btf();
    __u32 *value = bpf_task_storage_get(&task_allowed, task, 0, 0);
    if (!value)
        return 0;
    /* No decision (an earlier daemon's programs, which decided here): not
     * allowed. */
    __u32 decided = (*value >> 8) & GUARD_RIGHT_MASK;
    *value = decided ? decided - 1 : GUARD_RIGHT_NONE;
    return 0;
}

SEC("lsm/task_alloc")
int BPF_PROG(guard_task_alloc, struct task_struct *task, unsigned long clone_flags)
{
    __u32 right = current_right();
    if (right == GUARD_RIGHT_NONE)
        return 0;
    __u32 *value = bpf_task_storage_get(&task_allowed, task, 0, BPF_LOCAL_STORAGE_GET_F_CREATE);
    if (value)
        *value = right;
    return 0;
}

/* A process with a right is traced only by one with the same right. */
static __always_inline int refuse_tracer(struct task_struct *tracer, struct task_struct *traced)
{
    struct guard_settings *s = current_settings();
    if (!s || s->mode != GUARD_ENFORCE)
        return 0;
    __u32 right = right_of(traced);
    if (right == GUARD_RIGHT_NONE || right_of(tracer) == right)
        return 0;
    return -EPERM;
}

SEC("lsm/ptrace_access_check")
int BPF_PROG(guard_ptrace, struct task_struct *child, unsigned int mode)
{
    if (!(mode & PTRACE_MODE_ATTACH))
        return 0;
    return refuse_tracer(bpf_get_current_task_btf(), child);
}

/* PTRACE_TRACEME: the current task asks its parent to trace it. */
SEC("lsm/ptrace_traceme")
int BPF_PROG(guard_traceme, struct task_struct *parent)
{
    return refuse_tracer(parent, bpf_get_current_task_btf());
}

/* ---- opening, creating, removing, renaming ------------------------------ */

/* Writing the block device under a protected file system changes it behind
 * the file system's back. */
static __always_inline int check_device(struct file *file)
{
    struct guard_settings *s = settings_to_judge_by();
    if (!s)
        return 0;
    __u32 device = file->f_inode->i_rdev;
    if (!bpf_map_lookup_elem(&protected_devices, &device) || current_right() == GUARD_RIGHT_PROGRAM)
        return 0;
    struct walk w = {};
    w.found.dev = device;
    w.result = WALK_INSIDE;
    return answer(GUARD_OP_OPEN_WRITE, s, &w, NULL, NULL);
}

SEC("lsm/file_open")
int BPF_PROG(guard_file_open, struct file *file)
{
    unsigned int mode = file->f_mode;
    unsigned int flags = file->f_flags;
    if (!(mode & FMODE_WRITE) && !(flags & O_TRUNC))
        return 0;
    if ((file->f_inode->i_mode & S_IFMT) == S_IFBLK && (mode & FMODE_WRITE))
        return check_device(file);
    return check_file(GUARD_OP_OPEN_WRITE, file);
}

/* A new name made in dir: ld.so.preload in the loader's folder names
 * libraries that every dynamically linked program loads, secure or not. */
static __always_inline int check_preload_name(__u32 operation, const struct path *dir, struct dentry *entry)
{
    struct guard_places *p = current_places();
    struct guard_settings *s = p ? settings_to_judge_by() : NULL;
    if (!s || !p->preload_folder.ino)
        return 0;
    struct dentry *folder = BPF_CORE_READ(dir, dentry);
    struct inode *inode = BPF_CORE_READ(folder, d_inode);
    if (BPF_CORE_READ(inode, i_ino) != p->preload_folder.ino
        || BPF_CORE_READ(inode, i_sb, s_dev) != p->preload_folder.dev)
        return 0;
    /* "ld.so.preload" and nothing after it, as two words. */
    __u64 name[2] = {};
    bpf_probe_read_kernel_str(name, sizeof(name), BPF_CORE_READ(entry, d_name.name));
    if (name[0] != 0x72702e6f732e646cULL || name[1] != 0x64616f6c65ULL)
        return 0;
    if (current_right() == GUARD_RIGHT_PROGRAM)
        return 0;
    struct walk w = {};
    w.found = p->preload_folder;
    w.result = WALK_INSIDE;
    return answer(operation, s, &w, folder, entry);
}

/* A new entry: the folder's protection, then the loader's file. */
static __always_inline int check_new_name(__u32 operation, const struct path *dir, struct dentry *entry)
{
    int ret = check_new_entry(operation, dir, entry);
    if (ret)
        return ret;
    return check_preload_name(operation, dir, entry);
}

SEC("lsm/path_mknod")
int BPF_PROG(guard_mknod, const struct path *dir, struct dentry *dentry, umode_t mode, unsigned int dev)
{
    return check_new_name(GUARD_OP_CREATE, dir, dentry);
}

SEC("lsm/path_mkdir")
int BPF_PROG(guard_mkdir, const struct path *dir, struct dentry *dentry, umode_t mode)
{
    return check_new_entry(GUARD_OP_MKDIR, dir, dentry);
}

SEC("lsm/path_symlink")
int BPF_PROG(guard_symlink, const struct path *dir, struct dentry *dentry, const char *old_name)
{
    return check_new_name(GUARD_OP_SYMLINK, dir, dentry);
}

SEC("lsm/path_link")
int BPF_PROG(guard_link, struct dentry *old_dentry, const struct path *new_dir, struct dentry *new_dentry)
{
    struct vfsmount *mnt = BPF_CORE_READ(new_dir, mnt);
    int ret = check(GUARD_OP_LINK, old_dentry, mnt);
    if (ret)
        return ret;
    return check_new_name(GUARD_OP_LINK, new_dir, new_dentry);
}

SEC("lsm/path_unlink")
int BPF_PROG(guard_unlink, const struct path *dir, struct dentry *dentry)
{
    return check(GUARD_OP_UNLINK, dentry, BPF_CORE_READ(dir, mnt));
}

SEC("lsm/path_rmdir")
int BPF_PROG(guard_rmdir, const struct path *dir, struct dentry *dentry)
{
    return check(GUARD_OP_RMDIR, dentry, BPF_CORE_READ(dir, mnt));
}

/* The source (and with it a protected folder renamed itself) and the target,
 * which also covers the file that RENAME_EXCHANGE moves the other way and a
 * protected folder replaced by the rename. */
SEC("lsm/path_rename")
int BPF_PROG(guard_rename, const struct path *old_dir, struct dentry *old_dentry, const struct path *new_dir,
             struct dentry *new_dentry, unsigned int flags)
{
    int ret = check(GUARD_OP_RENAME, old_dentry, BPF_CORE_READ(old_dir, mnt));
    if (ret)
        return ret;
    ret = check(GUARD_OP_RENAME, new_dentry, BPF_CORE_READ(new_dir, mnt));
    if (ret)
        return ret;
    return check_preload_name(GUARD_OP_RENAME, new_dir, new_dentry);
}

/* A rename that moves a folder changes the parents of everything below it,
 * so clean_folders' entries are voided before the move (here, for every
 * caller of the kernel's rename, allowed or not) and again once it is done
 * (guard_renamed), since a walk in between may still have seen the old
 * place. RENAME_EXCHANGE moves the target folder too. */
static __always_inline int moves_folder(struct dentry *from, struct dentry *to)
{
    return is_folder(from->d_inode) || (to && is_folder(to->d_inode));
}

SEC("lsm/inode_rename")
int BPF_PROG(guard_before_rename, struct inode *old_dir, struct dentry *old_dentry, struct inode *new_dir,
             struct dentry *new_dentry)
{
    if (moves_folder(old_dentry, new_dentry))
        bump_walk_generation();
    return 0;
}

SEC("fexit/vfs_rename")
int BPF_PROG(guard_renamed, struct renamedata *rd, int ret)
{
    if (moves_folder(rd->old_dentry, rd->new_dentry))
        bump_walk_generation();
    return 0;
}

/* ---- contents and attributes -------------------------------------------- */

SEC("lsm/path_truncate")
int BPF_PROG(guard_path_truncate, const struct path *path)
{
    return check_path(GUARD_OP_TRUNCATE, path);
}

/* From 6.2 on ftruncate and O_TRUNC come here instead of path_truncate. */
SEC("lsm/file_truncate")
int BPF_PROG(guard_file_truncate, struct file *file)
{
    return check_file(GUARD_OP_TRUNCATE, file);
}

SEC("lsm/path_chmod")
int BPF_PROG(guard_chmod, const struct path *path, umode_t mode)
{
    return check_path(GUARD_OP_CHMOD, path);
}

SEC("lsm/path_chown")
int BPF_PROG(guard_chown, const struct path *path)
{
    return check_path(GUARD_OP_CHOWN, path);
}

/* Times (and, for callers that bypass the path hooks, mode, owner and size).
 * 6.1 passes (dentry, attr); later kernels put an idmap first. The daemon
 * loads the one that matches the running kernel. */
SEC("lsm/inode_setattr")
int BPF_PROG(guard_setattr_2, struct dentry *dentry, struct iattr *attr)
{
    return check(GUARD_OP_SETATTR, dentry, NULL);
}

SEC("lsm/inode_setattr")
int BPF_PROG(guard_setattr_3, void *idmap, struct dentry *dentry, struct iattr *attr)
{
    return check(GUARD_OP_SETATTR, dentry, NULL);
}

SEC("lsm/inode_setxattr")
int BPF_PROG(guard_setxattr, void *idmap, struct dentry *dentry)
{
    return check(GUARD_OP_XATTR, dentry, NULL);
}

SEC("lsm/inode_removexattr")
int BPF_PROG(guard_removexattr, void *idmap, struct dentry *dentry)
{
    return check(GUARD_OP_XATTR, dentry, NULL);
}

SEC("lsm/inode_set_acl")
int BPF_PROG(guard_set_acl, void *idmap, struct dentry *dentry)
{
    return check(GUARD_OP_ACL, dentry, NULL);
}

SEC("lsm/inode_remove_acl")
int BPF_PROG(guard_remove_acl, void *idmap, struct dentry *dentry)
{
    return check(GUARD_OP_ACL, dentry, NULL);
}

static __always_inline int check_ioctl(struct file *file, unsigned int cmd)
{
    if (cmd != FS_IOC_SETFLAGS && cmd != FS_IOC32_SETFLAGS && cmd != FS_IOC_FSSETXATTR)
        return 0;
    return check_file(GUARD_OP_FILEATTR, file);
}

SEC("lsm/file_ioctl")
int BPF_PROG(guard_ioctl, struct file *file, unsigned int cmd, unsigned long arg)
{
    return check_ioctl(file, cmd);
}

SEC("lsm/file_ioctl_compat")
int BPF_PROG(guard_ioctl_compat, struct file *file, unsigned int cmd, unsigned long arg)
{
    return check_ioctl(file, cmd);
}

SEC("lsm/inode_file_setattr")
int BPF_PROG(guard_file_setattr, struct dentry *dentry)
{
    return check(GUARD_OP_FILEATTR, dentry, NULL);
}

/* ---- mounts ----------------------------------------------------------- */

/* Whether a mount onto path stays in a mount namespace other than the
 * daemon's: the mount there is not shared, so nothing mounted on it reaches
 * another namespace. A sandbox (bwrap makes its copies slaves) or a
 * service's private view may then bind a protected folder read-only over
 * itself or hide it, which changes that namespace's view alone, never the
 * folder, whose files stay guarded by their identity. */
#define GUARD_MNT_SHARED 0x1000
static __always_inline int mount_stays_elsewhere(const struct path *path)
{
    struct guard_places *p = current_places();
    if (!p || !p->mount_ns)
        return 0;
    struct vfsmount *vm = BPF_CORE_READ(path, mnt);
    if (!vm || (BPF_CORE_READ(vm, mnt_flags) & GUARD_MNT_SHARED))
        return 0;
    struct mount *m = real_mount(vm);
    __u32 ns = BPF_CORE_READ(m, mnt_ns, ns.inum);
    return ns && ns != p->mount_ns;
}

/* Whether the mount at path is attached to no namespace's tree: a copy that
 * open_tree() cloned, which a later move_mount() places. Moving it takes
 * nothing away from any view. */
static __always_inline int mount_detached(const struct path *path)
{
    struct vfsmount *vm = BPF_CORE_READ(path, mnt);
    if (!vm)
        return 0;
    /* An anonymous namespace (the clone's) gets no inode number. */
    struct mnt_namespace *ns = BPF_CORE_READ(real_mount(vm), mnt_ns);
    return !ns || BPF_CORE_READ(ns, ns.inum) == 0;
}

SEC("lsm/sb_mount")
int BPF_PROG(guard_mount, const char *dev_name, const struct path *path)
{
    if (mount_stays_elsewhere(path))
        return 0;
    return check_path(GUARD_OP_MOUNT, path);
}

SEC("lsm/move_mount")
int BPF_PROG(guard_move_mount, const struct path *from_path, const struct path *to_path)
{
    if (mount_stays_elsewhere(to_path) && (mount_detached(from_path) || mount_stays_elsewhere(from_path)))
        return 0;
    int ret = check_path(GUARD_OP_MOUNT, to_path);
    if (ret)
        return ret;
    return check_path(GUARD_OP_MOUNT, from_path);
}

/* Whether m is the bpffs mount that holds the pins, or one above it, in the
 * daemon's mount namespace: unmounting it takes the pins with it. Copies in
 * other namespaces are other mounts, with other ids. */
static __always_inline int holds_pins(struct mount *m)
{
    struct guard_places *p = current_places();
    if (!p)
        return 0;
    __u32 id = BPF_CORE_READ(m, mnt_id);
    for (int i = 0; i < GUARD_PIN_MOUNTS; i++)
        if (p->pin_mounts[i] && p->pin_mounts[i] == id)
            return 1;
    return 0;
}

/* Unmounting a file system mounted below a protected folder, and the bpffs
 * that holds the guard's pins: with it would go the pins and the protection. */
SEC("lsm/sb_umount")
int BPF_PROG(guard_umount, struct vfsmount *mnt, int flags)
{
    struct guard_settings *s = current_settings();
    if (!s || s->mode == GUARD_OFF)
        return 0;
    struct mount *m = real_mount(mnt);
    if (s->mode == GUARD_ENFORCE && holds_pins(m) && current_right() != GUARD_RIGHT_DAEMON)
        return -EPERM;
    struct mount *up = BPF_CORE_READ(m, mnt_parent);
    if (!up || up == m)
        return 0;
    return check_read(GUARD_OP_UMOUNT, BPF_CORE_READ(m, mnt_mountpoint), up);
}

/* ---- the guard's own objects -------------------------------------------- */

static __always_inline int listed(const __u32 *ids, int count, __u32 id)
{
    for (int i = 0; i < count; i++)
        if (ids[i] && ids[i] == id)
            return 1;
    return 0;
}

SEC("lsm/bpf")
int BPF_PROG(guard_bpf, int cmd, union bpf_attr *attr)
{
    struct guard_settings *s = current_settings();
    if (!s || s->mode != GUARD_ENFORCE)
        return 0;
    if (cmd != BPF_PROG_GET_FD_BY_ID_CMD && cmd != BPF_MAP_GET_FD_BY_ID_CMD && cmd != BPF_LINK_GET_FD_BY_ID_CMD
        && cmd != BPF_LINK_DETACH_CMD)
        return 0;
    if (current_right() == GUARD_RIGHT_DAEMON)
        return 0;
    /* Detaching takes a link's descriptor, which says nothing here about whose
     * link it is: no one but an allowed program detaches links while the
     * guard is on. */
    if (cmd == BPF_LINK_DETACH_CMD)
        return -EPERM;
    __u32 id = BPF_CORE_READ(attr, prog_id);
    /* A program's descriptor changes nothing (its code is fixed, and
     * detaching takes a link): allowed programs may read its statistics. */
    if (cmd == BPF_PROG_GET_FD_BY_ID_CMD && current_right() == GUARD_RIGHT_PROGRAM)
        return 0;
    if (cmd == BPF_PROG_GET_FD_BY_ID_CMD && listed(s->prog_ids, 40, id))
        return -EPERM;
    if (cmd == BPF_MAP_GET_FD_BY_ID_CMD && listed(s->map_ids, 16, id))
        return -EPERM;
    if (cmd == BPF_LINK_GET_FD_BY_ID_CMD && listed(s->link_ids, 40, id))
        return -EPERM;
    return 0;
}

/* A descriptor of one of the guard's maps, had by id or from its pin. */
SEC("lsm/bpf_map")
int BPF_PROG(guard_bpf_map, struct bpf_map *map, unsigned int fmode)
{
    struct guard_settings *s = current_settings();
    if (!s || s->mode != GUARD_ENFORCE)
        return 0;
    if (current_right() == GUARD_RIGHT_DAEMON)
        return 0;
    if (listed(s->map_ids, 16, BPF_CORE_READ(map, id)))
        return -EPERM;
    return 0;
}
