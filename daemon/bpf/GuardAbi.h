/* SPDX-License-Identifier: GPL-2.0-only OR BSD-2-Clause */
/* What the kernel programs and the daemon share: map keys, the settings
 * record, and the event record. Plain C with fixed-width fields, included by
 * both sides; the BPF side gets the __u32 types from vmlinux.h. */
#pragma once

#ifndef __VMLINUX_H__
#include <linux/types.h>
#endif

/* A file's identity as the kernel sees it: the superblock's s_dev in the
 * kernel's own encoding (major << 20 | minor) and the inode number. */
struct guard_inode_key {
    __u32 dev;
    __u32 pad;
    __u64 ino;
};

enum guard_mode {
    GUARD_OFF = 0,     /* nothing protected: every program returns at once */
    GUARD_ENFORCE = 1, /* deny with EPERM and record */
    GUARD_AUDIT = 2,   /* record only */
};

/* Who may change what: an exec of an allowed file gives the process one of
 * these rights (allowed_programs' value), and each protected_inodes entry
 * names the one right that may change what it covers. An old entry's 1 is
 * an allowed program's. */
enum guard_right {
    GUARD_RIGHT_NONE = 0,
    GUARD_RIGHT_PROGRAM = 1, /* an allowed program: the listed folders, the allowed executables */
    GUARD_RIGHT_WRITER = 2,  /* the system writer: the settings folder alone (allowed programs too) */
    GUARD_RIGHT_DAEMON = 3,  /* the daemon: its pins, its state folder and its BPF objects */
};
#define GUARD_RIGHT_MASK 0xffu
/* A protected_inodes entry with this bit covers the file's own contents
 * only (writes and truncation), not its name: replacing it by a rename
 * stays possible, as package upgrades do. */
#define GUARD_COVERS_CONTENTS 0x100u

/* Where the guard's places are as the daemon last found them: the single
 * entry of the places map. */
#define GUARD_PIN_MOUNTS 16
#define GUARD_DAEMON_DEVS 4
struct guard_places {
    /* The mount ids of the bpffs holding the pins and of every mount above
     * it, in the daemon's own mount namespace (0 where unused). */
    __u32 pin_mounts[GUARD_PIN_MOUNTS];
    /* The folder the dynamic loader reads ld.so.preload from (/etc). */
    struct guard_inode_key preload_folder;
    /* The file systems that hold what only the daemon changes (its pins and
     * state): elsewhere an allowed program may change anything protected,
     * and its changes need no walk (0 where unused). */
    __u32 daemon_devs[GUARD_DAEMON_DEVS];
    /* The inode number of the daemon's mount namespace (0: not known). */
    __u32 mount_ns;
};

/* The single entry of the settings map. */
struct guard_settings {
    __u32 mode;
    __u32 walk_limit; /* levels walked up before giving up and denying */
    __u32 pin_dev;    /* unused: the places map names the pins' mounts */
    __u32 walk_cache; /* 1: walks may start from what clean_folders remembers */
    /* Our own BPF objects, which a program that is not allowed may not get
     * by id (0 where unused). */
    __u32 map_ids[16];
    __u32 prog_ids[40];
    __u32 link_ids[40];
};

/* A folder in clean_folders: the walk generation it was found under (the
 * high bits) and the number of folders from it up to its file system's root,
 * itself and the root included (the low bits). */
#define GUARD_CLEAN_LEVEL_BITS 21
#define GUARD_CLEAN_LEVEL_MASK ((1ULL << GUARD_CLEAN_LEVEL_BITS) - 1)

enum guard_operation {
    GUARD_OP_OPEN_WRITE = 1,
    GUARD_OP_CREATE,
    GUARD_OP_MKDIR,
    GUARD_OP_MKNOD,
    GUARD_OP_SYMLINK,
    GUARD_OP_LINK,
    GUARD_OP_UNLINK,
    GUARD_OP_RMDIR,
    GUARD_OP_RENAME,
    GUARD_OP_TRUNCATE,
    GUARD_OP_CHMOD,
    GUARD_OP_CHOWN,
    GUARD_OP_SETATTR,
    GUARD_OP_XATTR,
    GUARD_OP_ACL,
    GUARD_OP_FILEATTR,
    GUARD_OP_MOUNT,
    GUARD_OP_UMOUNT,
    GUARD_OP_PTRACE,
    GUARD_OP_BPF,
    GUARD_OP_COUNT
};

/* The most identities the protected and allowed maps hold. */
#define GUARD_MAX_PROTECTED 65536
#define GUARD_MAX_PROGRAMS 4096

#define GUARD_NAME_LEN 48
#define GUARD_EVENT_NAMES 8
#define GUARD_EXE_NAMES 4

/* The executable of the process that made an event, as the kernel had it
 * then: the file's identity, names[0] its name, names[1] its folder's, and
 * so on for levels names; complete when they reach its file system's root.
 * The process may be gone by the time the daemon reads the event. */
struct guard_exe {
    struct guard_inode_key file;
    __u32 levels;
    __u32 complete;
    char names[GUARD_EXE_NAMES][GUARD_NAME_LEN];
};

/* One denied (or, in audit mode, recorded) operation. names[0] is the name
 * of the file operated on, names[1] its parent's, and so on up to the
 * protected folder, which is depth levels up (names past
 * GUARD_EVENT_NAMES are left out). */
struct guard_event {
    __u64 time_ns; /* CLOCK_BOOTTIME */
    __u32 pid;
    __u32 uid;
    __u32 operation;
    __u32 denied;
    struct guard_inode_key folder;
    __u32 depth;
    __u32 walk_limit_hit;
    char comm[16];
    char names[GUARD_EVENT_NAMES][GUARD_NAME_LEN];
    struct guard_exe exe; /* file.ino is 0 for a kernel thread */
};
