// Performs one file operation and prints its outcome: "ok" or the errno's
// name. The guard tests run it inside the guest, as root, as uid 65534, from
// another mount namespace and as an allowed program (a copy of this file
// listed in allowedPrograms).
//
//   guard_probe [--uid N] [--unshare-mount] [--unshare-user] OPERATION ARGUMENT...

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/bpf.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Turns an errno into the word the probe prints. A number outside the table comes out as "EOTHER",
// so a test that must tell one error from another needs both listed here.
const char* ErrnoName(int err)
{
    static const std::map<int, const char*> names = {
        {EPERM, "EPERM"},     {ENOENT, "ENOENT"},   {EACCES, "EACCES"},         {EEXIST, "EEXIST"},
        {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"},   {EINVAL, "EINVAL"},         {ENOTEMPTY, "ENOTEMPTY"},
        {EBUSY, "EBUSY"},     {EXDEV, "EXDEV"},     {EOPNOTSUPP, "EOPNOTSUPP"}, {ENOTTY, "ENOTTY"},
        {EROFS, "EROFS"},     {ENODATA, "ENODATA"}, {ESRCH, "ESRCH"},           {ENAMETOOLONG, "ENAMETOOLONG"},
        {ELOOP, "ELOOP"},     {ENOSPC, "ENOSPC"},   {EBADF, "EBADF"},
    };
    const auto found = names.find(err);
    return found != names.end() ? found->second : "EOTHER";
}

// The error of the call that just failed. Call it before anything else can change errno. It never
// gives 0, since Run's callers take 0 for success: a failure that left errno at 0 counts as
// EINVAL.
int Fail() { return errno != 0 ? errno : EINVAL; }

// The outcome of a command that a child prints itself.
constexpr int kPrinted = -1;

// Replaces this process with the command in a, whose first word is the program's path; PATH is not
// searched. It returns to no caller: a failed exec prints its reason and ends the process with
// status 2.
[[noreturn]] void ExecOrSay(const std::vector<std::string>& a)
{
    // The pointers lead into the strings of a, which must stay alive and unchanged until execv has
    // taken them. The cast only meets execv's signature.
    std::vector<char*> argv;
    for (const std::string& word : a)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::printf("exec %s: %s\n", argv[0], std::strerror(errno));
    std::exit(2);
}

// Waits for the child, letting a traced one go on at each stop.
int WaitFor(pid_t child, bool traced)
{
    // Without WUNTRACED, an untraced child is reported only when it ends. Its exit status is
    // dropped, because what it printed is the outcome.
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, 0) < 0)
            return Fail();
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return kPrinted;
        if (traced && WIFSTOPPED(status)) {
            // A traced child stops with SIGTRAP at its exec. Handing that signal on would kill it,
            // so it goes on with 0; any other signal is delivered as it came.
            const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        }
    }
}

// A seccomp filter that lets every call through, with a listener: whoever
// holds it could answer the calls the filter hands it.
int InstallListenedFilter()
{
    // One instruction that answers "allow" for each call, so no call ever waits for the listener
    // to decide.
    sock_filter allow[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    sock_fprog program{1, allow};
    // Without CAP_SYS_ADMIN the kernel takes a filter only from a process that has given up new
    // privileges. The setting cannot be undone and passes to children and across exec.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    // Gives the listener's descriptor, or -1 with errno set, so that the caller can use Fail().
    return static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// Has the signature clone asks for. The argument points at the caller's word list, which the child
// reads in its own copy of memory, as CLONE_VM is not set.
int ShareFsChild(void* argument) { ExecOrSay(*static_cast<const std::vector<std::string>*>(argument)); }

// An access ACL that gives the owning group write: the smallest valid one.
std::vector<unsigned char> AccessAcl()
{
    std::vector<unsigned char> acl;
    // The attribute is little-endian whatever the machine, so the numbers are written byte by
    // byte: put32(2) appends 02 00 00 00.
    auto put32 = [&](unsigned v) {
        for (int i = 0; i < 4; ++i)
            acl.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto put16 = [&](unsigned v) {
        acl.push_back(static_cast<unsigned char>(v));
        acl.push_back(static_cast<unsigned char>(v >> 8));
    };
    put32(2);                                                        // version
    // Each entry is a tag and its permission bits: 6 is read and write, 4 is read. The entries
    // must stay in this order of tags for the kernel to accept the list.
    const unsigned entries[][2] = {{0x01, 6}, {0x04, 6}, {0x20, 4}}; // user obj, group obj, other
    for (const auto& entry : entries) {
        put16(entry[0]);
        put16(entry[1]);
        // These three tags name no particular user or group, so the id field holds the undefined
        // id. The whole value is 4 + 3 * 8 = 28 bytes.
        put32(0xFFFFFFFF);
    }
    return acl;
}

// A file made through io_uring on the kernel's worker thread (IOSQE_ASYNC),
// which runs under another name than the program that asked for it.
int UringCreate(const char* path)
{
    // The kernel fills in params with the ring sizes and field offsets that the mappings below are
    // computed from.
    io_uring_params params{};
    const int ring = static_cast<int>(syscall(__NR_io_uring_setup, 4, &params));
    if (ring < 0)
        return Fail();
    const auto map = [ring](std::size_t size, off_t offset) {
        void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, offset);
        return at == MAP_FAILED ? nullptr : static_cast<char*>(at);
    };
    // The index array is the last part of the submission ring, so its offset plus its length is
    // the size to map. The completion ring is measured the same way by its entries.
    char* sq = map(params.sq_off.array + params.sq_entries * sizeof(unsigned), IORING_OFF_SQ_RING);
    char* cq = map(params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe), IORING_OFF_CQ_RING);
    auto* sqes = reinterpret_cast<io_uring_sqe*>(map(params.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES));
    if (sq == nullptr || cq == nullptr || sqes == nullptr)
        return Fail();
    auto* tail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    // The tail counts on without wrapping; the mask turns it into a slot.
    const unsigned index = *tail & *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
    io_uring_sqe& sqe = sqes[index];
    std::memset(&sqe, 0, sizeof(sqe));
    sqe.opcode = IORING_OP_OPENAT;
    sqe.flags = IOSQE_ASYNC;
    sqe.fd = AT_FDCWD;
    sqe.addr = reinterpret_cast<std::uintptr_t>(path);
    // For an openat request, len carries the mode of the new file.
    sqe.len = 0644;
    sqe.open_flags = O_CREAT | O_WRONLY | O_CLOEXEC;
    // The ring holds indexes into sqes, not the requests themselves, so the slot must point at the
    // entry just filled.
    reinterpret_cast<unsigned*>(sq + params.sq_off.array)[index] = index;
    // Publishes the request. The release order makes the entry and its index visible to the kernel
    // before the new tail is.
    __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
    // Submits one request and waits for one completion. Success here says nothing about the open
    // itself, whose outcome is in the completion entry.
    if (syscall(__NR_io_uring_enter, ring, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0)
        return Fail();
    const unsigned head = __atomic_load_n(reinterpret_cast<unsigned*>(cq + params.cq_off.head), __ATOMIC_ACQUIRE);
    const unsigned mask = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
    // The result is as the system call would give it in the kernel: a descriptor, or a negated
    // errno, so -EPERM comes back as EPERM.
    const int result = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes)[head & mask].res;
    if (result < 0)
        return -result;
    close(result);
    return 0;
}

// Carries out one operation and returns 0 for success, an errno for a refusal, or kPrinted when
// the outcome is already on stdout. "exec" does not return, and an unknown name ends the process
// with status 2.
int Run(const std::string& op, const std::vector<std::string>& a)
{
    // A missing argument reads as "", so a path call fails with ENOENT instead of reading past the
    // list.
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i].c_str() : ""; };
    if (op == "read") {
        const int fd = open(arg(0), O_RDONLY);
        return fd < 0 ? Fail() : (close(fd), 0);
    }
    if (op == "write") {
        const int fd = open(arg(0), O_WRONLY | O_APPEND);
        if (fd < 0)
            return Fail();
        // The result is settled before close, which could overwrite errno. The operations below
        // that hold a descriptor keep the same order.
        const int rc = write(fd, "x", 1) == 1 ? 0 : Fail();
        close(fd);
        return rc;
    }
    if (op == "otrunc") {
        const int fd = open(arg(0), O_WRONLY | O_TRUNC);
        return fd < 0 ? Fail() : (close(fd), 0);
    }
    if (op == "create") {
        // O_EXCL makes an existing file fail with EEXIST, so "ok" means that a new file was made.
        const int fd = open(arg(0), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd < 0 ? Fail() : (close(fd), 0);
    }
    if (op == "tmpfile") {
        const int fd = open(arg(0), O_WRONLY | O_TMPFILE, 0644);
        return fd < 0 ? Fail() : (close(fd), 0);
    }
    if (op == "linktmp") { // a nameless file made in arg(0), linked in as arg(1)
        const int fd = open(arg(0), O_WRONLY | O_TMPFILE, 0644);
        if (fd < 0)
            return Fail();
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        // The entry under /proc/self/fd is a symbolic link, which linkat must follow to reach the
        // nameless file. The descriptor has to stay open until then, as the file is gone once it
        // closes.
        const int rc = linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, arg(1), AT_SYMLINK_FOLLOW) == 0 ? 0 : Fail();
        close(fd);
        return rc;
    }
    if (op == "truncate")
        return truncate(arg(0), 0) == 0 ? 0 : Fail();
    if (op == "mkdir")
        return mkdir(arg(0), 0755) == 0 ? 0 : Fail();
    // A FIFO, because making one needs no privilege, unlike a device node.
    if (op == "mknod")
        return mknod(arg(0), S_IFIFO | 0644, 0) == 0 ? 0 : Fail();
    if (op == "symlink")
        return symlink("/t", arg(0)) == 0 ? 0 : Fail();
    if (op == "link")
        return link(arg(0), arg(1)) == 0 ? 0 : Fail();
    if (op == "unlink")
        return unlink(arg(0)) == 0 ? 0 : Fail();
    if (op == "rmdir")
        return rmdir(arg(0)) == 0 ? 0 : Fail();
    if (op == "rename")
        return rename(arg(0), arg(1)) == 0 ? 0 : Fail();
    // Swaps the two names in one step; both must exist.
    if (op == "exchange")
        return renameat2(AT_FDCWD, arg(0), AT_FDCWD, arg(1), RENAME_EXCHANGE) == 0 ? 0 : Fail();
    if (op == "chmod")
        return chmod(arg(0), 0640) == 0 ? 0 : Fail();
    // The owner stays as it is (-1) and the group becomes the caller's own, a change that a file's
    // owner may make without privilege.
    if (op == "chown")
        return chown(arg(0), static_cast<uid_t>(-1), getegid()) == 0 ? 0 : Fail();
    if (op == "utimes")
        return utimensat(AT_FDCWD, arg(0), nullptr, 0) == 0 ? 0 : Fail();
    if (op == "setxattr")
        return setxattr(arg(0), "user.probe", "1", 1, 0) == 0 ? 0 : Fail();
    if (op == "removexattr")
        return removexattr(arg(0), "user.probe") == 0 ? 0 : Fail();
    if (op == "setacl") {
        const std::vector<unsigned char> acl = AccessAcl();
        return setxattr(arg(0), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0 ? 0 : Fail();
    }
    if (op == "chattr") {
        const int fd = open(arg(0), O_RDONLY);
        if (fd < 0)
            return Fail();
        int flags = 0;
        // The present flags are read first so that setting one keeps the others. If the read
        // fails, its error is the outcome and nothing is set.
        int rc = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : Fail();
        flags |= FS_NOATIME_FL;
        if (rc == 0)
            rc = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : Fail();
        close(fd);
        return rc;
    }
    if (op == "mount")
        return mount("probe", arg(0), "tmpfs", 0, nullptr) == 0 ? 0 : Fail();
    if (op == "bindfrom") // a bind of arg(0) onto arg(1)
        return mount(arg(0), arg(1), nullptr, MS_BIND, nullptr) == 0 ? 0 : Fail();
    // MNT_DETACH takes the mount out of the tree even while it is in use, so open files do not
    // turn the answer into EBUSY.
    if (op == "umount")
        return umount2(arg(0), MNT_DETACH) == 0 ? 0 : Fail();
    if (op == "ptrace") {
        const pid_t pid = static_cast<pid_t>(std::atoi(arg(0)));
        // PTRACE_SEIZE attaches without stopping the target.
        if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0)
            return Fail();
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        return 0;
    }
    if (op == "bpf-objects") { // tries to get every map, program and link by id
        struct Kind {
            int next, get;
        };
        const Kind kinds[] = {{BPF_MAP_GET_NEXT_ID, BPF_MAP_GET_FD_BY_ID},
                              {BPF_PROG_GET_NEXT_ID, BPF_PROG_GET_FD_BY_ID},
                              {BPF_LINK_GET_NEXT_ID, BPF_LINK_GET_FD_BY_ID}};
        int denied = 0, opened = 0;
        for (const Kind& kind : kinds) {
            __u32 id = 0;
            // Each call gives the next id above the last one. Any failure ends the walk, be it the
            // end of the list or a refusal to list at all, so a caller refused there adds nothing
            // to either count.
            for (;;) {
                union bpf_attr attr {
                };
                attr.start_id = id;
                if (syscall(SYS_bpf, kind.next, &attr, sizeof(attr)) != 0)
                    break;
                id = attr.next_id;
                union bpf_attr get {
                };
                get.map_id = id; // the same field as prog_id and link_id
                const long fd = syscall(SYS_bpf, kind.get, &get, sizeof(get));
                if (fd >= 0) {
                    ++opened;
                    close(static_cast<int>(fd));
                } else if (errno == EPERM) {
                    // Only EPERM counts as denied. Another error, such as for an object that went
                    // away after it was listed, is in neither count.
                    ++denied;
                }
            }
        }
        // No newline: main adds "ok" to the same line, as in "denied=3 opened=0 ok".
        std::printf("denied=%d opened=%d ", denied, opened);
        return 0;
    }
    if (op == "uring-create")
        return UringCreate(arg(0));
    // The ways an exec could lend an allowed program's right: each runs
    // the command (an allowed program) in a child that is traced from
    // before the exec, shares the file-system context, or runs under a
    // seccomp listener held by this process.
    if (op == "traceme-exec") {
        const pid_t child = fork();
        if (child == 0) {
            // Must come before the exec, so that the program starts already traced by this
            // process.
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ExecOrSay(a);
        }
        return WaitFor(child, true);
    }
    if (op == "sharefs-exec") {
        static char stack[256 * 1024];
        // The stack grows downwards, so clone gets its upper end. SIGCHLD as the exit signal lets
        // a plain waitpid see the child.
        const pid_t child
            = clone(ShareFsChild, stack + sizeof(stack), CLONE_FS | SIGCHLD, const_cast<std::vector<std::string>*>(&a));
        return child < 0 ? Fail() : WaitFor(child, false);
    }
    if (op == "listened-exec") {
        // Installed before the fork so that the child inherits the filter. The listener stays open
        // here until the child has ended.
        const int listener = InstallListenedFilter();
        if (listener < 0)
            return Fail();
        const pid_t child = fork();
        if (child == 0)
            ExecOrSay(a);
        const int outcome = WaitFor(child, false);
        close(listener);
        return outcome;
    }
    if (op == "exec")
        ExecOrSay(a);
    if (op == "traceme")
        return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : Fail();
    if (op == "secure") { // whether the kernel ran this process as a secure exec
        std::puts(getauxval(AT_SECURE) ? "secure" : "plain");
        return kPrinted;
    }
    if (op == "sleep") { // a process to ptrace: prints its pid, sleeps
        std::printf("%d\n", getpid());
        // Into a pipe stdout is buffered, and whoever waits for the pid would not see it until the
        // sleep is over.
        std::fflush(stdout);
        sleep(static_cast<unsigned>(std::atoi(arg(0))));
        return 0;
    }
    std::fprintf(stderr, "guard_probe: unknown operation %s\n", op.c_str());
    std::exit(2);
}

} // namespace

// Options may come in any order but take effect in a fixed one: mount namespace, user, user
// namespace, then the operation. Status 2 means the probe could not be set up or was misused; a
// refused operation still ends with 0 and is told only by the printed word.
int main(int argc, char** argv)
{
    int i = 1;
    long uid = -1;
    bool unshareMount = false;
    bool unshareUser = false;
    // Stops at the first word without "--", so the operation's own arguments may begin with
    // dashes.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--uid" && i + 1 < argc)
            uid = std::atol(argv[++i]);
        else if (option == "--unshare-mount")
            unshareMount = true;
        else if (option == "--unshare-user")
            unshareUser = true;
        else {
            std::fprintf(stderr, "guard_probe: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: guard_probe [--uid N] [--unshare-mount] [--unshare-user] OPERATION ARGUMENT...\n");
        return 2;
    }
    if (unshareMount) {
        // Done while the process still has its first rights, since a new mount namespace needs
        // privilege. Making the whole tree private keeps later mounts from spreading back to the
        // namespace it came from.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::perror("guard_probe: unshare");
            return 2;
        }
    }
    if (uid >= 0) {
        const gid_t gid = static_cast<gid_t>(uid);
        // Groups go first and the user last: once setuid has given up root, the other two calls
        // would be refused. The uid serves as the gid too, so --uid 65534 runs as 65534:65534.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(uid)) != 0) {
            std::perror("guard_probe: setuid");
            return 2;
        }
    }
    // After the change of user: a user namespace of that user's own.
    if (unshareUser && unshare(CLONE_NEWUSER) != 0) {
        std::perror("guard_probe: unshare");
        return 2;
    }
    const std::string op = argv[i];
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    std::fflush(stdout);
    const int err = Run(op, args);
    if (err != kPrinted)
        std::puts(err == 0 ? "ok" : ErrnoName(err));
    return 0;
}
